#include "receive/header_fields.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ascii_case.h"
#include "mime/japanese.h"
#include "read/date.h"

namespace {

// Bytes of 0x80 and above count as not above the blank, as in the header
// rules of old mail readers.
bool AboveBlank(char c) { return static_cast<signed char>(c) > ' '; }

bool Wanted(const char* line) {
  return StartsWithNoCase(line, "From") || StartsWithNoCase(line, "Date") || StartsWithNoCase(line, "Subject");
}

// The field named name (with its colon) joined with its continuation lines,
// encoded words decoded; empty when the message has no such field.
std::string Field(const std::vector<std::string>& kept, const char* name) {
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!StartsWithNoCase(kept[i].c_str(), name)) continue;
    std::string joined = kept[i];
    for (size_t j = i + 1; j < kept.size() && !AboveBlank(kept[j][0]); ++j) {
      size_t skip = 0;
      while (skip < kept[j].size() && !AboveBlank(kept[j][skip])) ++skip;
      joined.append(kept[j], skip, std::string::npos);
    }
    if (char* decoded = DecodeEncodedWords(joined.c_str())) {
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
  } else if (AboveBlank(line[0])) {
    keeping_ = Wanted(line);
    if (keeping_) kept_.push_back(line);
  } else if (keeping_) {
    kept_.push_back(line);
  }
}

std::string HeaderFields::Item() const {
  std::string subject = Field(kept_, "Subject:");
  std::string from = Field(kept_, "From:");
  return (subject.empty() ? "Subject:" : subject) + "\t" + (from.empty() ? "From:" : from) + "\t" + DateField(kept_);
}
