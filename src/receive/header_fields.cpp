/*
 * Picks three fields out of a message header that arrives line by line, and makes one
 * tab-separated line of them. Take stores the wanted field lines with their continuation lines
 * until an empty line ends the header; Item can then search the stored lines, join and decode
 * them. When the line cap is reached, further lines are dropped and Item works with what is there.
 */
#include "receive/header_fields.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ascii_case.h"
#include "mime/japanese.h"
#include "read/date.h"
#include "read/header_lines.h"

namespace {

// Compares only the beginning, so "Date-X:" is stored too; Field asks for the name with its colon
// and passes over it.
bool Wanted(const char* line) {
  return StartsWithNoCase(line, "From") || StartsWithNoCase(line, "Date") || StartsWithNoCase(line, "Subject");
}

bool StartsField(const std::string& line) {
  return KindOfHeaderLine(line.data(), line.size()) == HeaderLine::Field;
}

// The field named name (with its colon) joined with its continuation lines,
// encoded words decoded; empty when the message has no such field.
std::string Field(const std::vector<std::string>& kept, const char* name) {
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!StartsWithNoCase(kept[i].c_str(), name)) continue;
    std::string joined = kept[i];
    // Runs to the next stored line that starts a field, so a continuation never joins the wrong
    // one.
    for (size_t j = i + 1; j < kept.size() && !StartsField(kept[j]); ++j) {
      // A tab that folded the line is a blank here: tabs part the item's
      // fields.
      std::string line = kept[j];
      for (size_t k = 0; k < line.size() && line[k] == '\t'; ++k) line[k] = ' ';
      JoinHeaderLine(&joined, line.data(), line.size());
    }
    if (char* decoded = DecodeHeaderText(joined.c_str())) {
      joined = decoded;
      std::free(decoded);
    }
    return joined;
  }
  return std::string();
}

std::string DateField(const std::vector<std::string>& kept) {
  std::string date = Field(kept, "Date:");
  if (date.empty()) return "Date:";
  // The date is rewritten in place and may grow, hence a buffer of at least kNormalisedDateRoom
  // bytes.
  std::vector<char> room(date.size() + 1 > kNormalisedDateRoom ? date.size() + 1 : kNormalisedDateRoom);
  std::memcpy(room.data(), date.c_str(), date.size() + 1);
  NormaliseDate(room.data());
  return room.data();
}

}  // namespace

void HeaderFields::Take(const char* line) {
  if (!inHeader_ || kept_.size() >= kMaxHeaderLinesKept) return;
  if (line[0] == '\0') {
    inHeader_ = false;
  } else if (KindOfHeaderLine(line, std::strlen(line)) == HeaderLine::Field) {
    std::string field = line;
    TightenFieldName(&field);
    // Remembered for the continuation lines, which share the fate of the field they follow.
    keeping_ = Wanted(field.c_str());
    if (keeping_) kept_.push_back(field);
  } else if (keeping_) {
    kept_.push_back(line);
  }
}

std::string HeaderFields::Item() const {
  std::string subject = Field(kept_, "Subject:");
  std::string from = Field(kept_, "From:");
  return (subject.empty() ? "Subject:" : subject) + "\t" + (from.empty() ? "From:" : from) + "\t" + DateField(kept_);
}
