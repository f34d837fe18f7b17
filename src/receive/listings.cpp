// The three listings: headers (TOP), sizes (LIST n) and unique ids (UIDL n).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ascii_case.h"
#include "foundation/com_values.h"
#include "mime/japanese.h"
#include "net/reply_reader.h"
#include "read/date.h"
#include "receive/handlers.h"

namespace {

// The header lines the listing keeps of one answer.
constexpr size_t kMaxKeptLines = 4000;
// A TOP answer longer than this has no end in sight: the listing stops.
constexpr int kMaxTopLines = 5 * static_cast<int>(kMaxKeptLines);
constexpr size_t kMaxTopBytes = 4 * kMaxReplyBytes;

struct Range {
  int first, last;
};

// STAT, then the messages of n to m that exist; false with the error set
// when there is nothing to list.
bool MessageRange(Pop3Link& link, int n, int m, Range* range) {
  char reply[kStatusReplyArea];
  link.Send("STAT");
  if (!link.Read(reply, sizeof reply)) {
    link.Fail("POP3 error ", "no data");
    return false;
  }
  int32_t count = 0;
  int64_t size = 0;
  if (!ParseStatReply(reply, &count, &size)) {
    link.Fail("POP3 error ", reply);
    return false;
  }
  if (count <= 0) {
    link.Fail("No Message", reply);
    return false;
  }
  if (n > count) {
    link.Fail("Over Message number", reply);
    return false;
  }
  range->first = n == 0 ? 1 : n;
  range->last = m != 0 ? m : (n == 0 ? count : n);
  if (range->last > count) range->last = count;
  if (range->last - range->first + 1 > kMaxItems) range->last = range->first + kMaxItems - 1;
  return true;
}

// One command per message; the item is the reply from its fifth character
// when accepted, else the whole line.
int ListEach(Pop3Link& link, const char* command, int n, int m, char** items) {
  Range range;
  if (!MessageRange(link, n, m, &range)) return 0;
  int count = 0;
  char reply[kLineReplyArea];
  for (int i = range.first; i <= range.last; ++i) {
    link.Send(std::string(command) + " " + std::to_string(i));
    if (!link.Read(reply, sizeof reply)) break;
    items[count++] = DuplicateArrayString(reply[0] == '+' && std::strlen(reply) >= 4 ? reply + 4 : reply);
  }
  return count;
}

// Bytes of 0x80 and above count as not above the blank, as in the header
// rules of old mail readers.
bool AboveBlank(char c) { return static_cast<signed char>(c) > ' '; }

bool Wanted(const char* line) {
  return StartsWithNoCase(line, "From") || StartsWithNoCase(line, "Date") || StartsWithNoCase(line, "Subject");
}

// The lines of a TOP answer up to its "." line that belong to From, Date
// and Subject fields. False when the answer broke off or had no end.
bool ReadWantedLines(Pop3Link& link, std::vector<std::string>* kept) {
  ReplyReader reader(link.socket, kMaxTopLines, kMaxTopBytes);
  char line[kLineReplyArea];
  bool inHeader = true;
  bool keeping = false;
  for (;;) {
    if (reader.NextLine(line, sizeof line) != 0) return false;
    if (std::strcmp(line, ".") == 0) return true;
    if (!inHeader || kept->size() >= kMaxKeptLines) continue;
    if (line[0] == '\0') {
      inHeader = false;
    } else if (AboveBlank(line[0])) {
      keeping = Wanted(line);
      if (keeping) kept->push_back(line);
    } else if (keeping) {
      kept->push_back(line);
    }
  }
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

int ListSizes(Pop3Link& link, int n, int m, char** items) { return ListEach(link, "LIST", n, m, items); }

int ListUids(Pop3Link& link, int n, int m, char** items) { return ListEach(link, "UIDL", n, m, items); }

int ListHeaders(Pop3Link& link, int n, int m, char** items) {
  Range range;
  if (!MessageRange(link, n, m, &range)) return 0;
  int count = 0;
  char reply[kLineReplyArea];
  for (int i = range.first; i <= range.last; ++i) {
    link.Send("TOP " + std::to_string(i) + " 1");
    if (!link.Read(reply, sizeof reply)) break;
    if (reply[0] != '+') {
      items[count++] = nullptr;
      continue;
    }
    std::vector<std::string> kept;
    bool whole = ReadWantedLines(link, &kept);
    std::string subject = Field(kept, "Subject:");
    std::string from = Field(kept, "From:");
    std::string item = (subject.empty() ? "Subject:" : subject) + "\t" + (from.empty() ? "From:" : from) + "\t" +
                       DateField(kept);
    items[count++] = DuplicateArrayString(item.c_str());
    if (!whole) break;
  }
  return count;
}
