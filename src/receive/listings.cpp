// The three listings: headers (TOP), sizes (LIST n) and unique ids (UIDL n).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "net/reply_reader.h"
#include "receive/handlers.h"
#include "receive/header_fields.h"

namespace {

// A TOP answer longer than this has no end in sight: the listing stops.
constexpr int kMaxTopLines = 5 * static_cast<int>(kMaxHeaderLinesKept);
constexpr size_t kMaxTopBytes = 4 * kMaxReplyBytes;
// TOPs sent ahead at most.
constexpr int kTopsAhead = 32;

// STAT, then the messages of n to m that exist; false with the error set
// when there is nothing to list.
bool StatRange(Pop3Link& link, int n, int m, MessageRange* range) {
  char reply[kStatusReplyArea];
  link.Send("STAT");
  if (!link.Read(reply, sizeof reply)) {
    link.Fail("POP3 error ", reply[0] != '\0' ? reply : "no data");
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
  *range = RangeOf(count, n, m);
  return true;
}

// One command per message; the item is the reply from its fifth character
// when accepted, else the whole line.
int ListEach(Pop3Link& link, const char* command, int n, int m, char** items) {
  MessageRange range;
  if (!StatRange(link, n, m, &range)) return 0;
  int count = 0;
  char reply[kLineReplyArea];
  for (int i = range.first; i <= range.last; ++i) {
    link.Send(std::string(command) + " " + std::to_string(i));
    if (!link.Read(reply, sizeof reply)) break;
    items[count++] = DuplicateArrayString(reply[0] == '+' && std::strlen(reply) >= 4 ? reply + 4 : reply);
  }
  return count;
}

// The lines of a TOP answer up to its "." line, into fields. False when the
// answer broke off or had no end.
bool ReadWantedLines(Pop3Link& link, HeaderFields* fields) {
  ReplyReader reader(link.socket, kMaxTopLines, kMaxTopBytes);
  char line[kLineReplyArea];
  for (;;) {
    if (reader.NextLine(line, sizeof line) != 0) return false;
    if (std::strcmp(line, ".") == 0) return true;
    fields->Take(line);
  }
}

}  // namespace

int ListSizes(Pop3Link& link, int n, int m, char** items) { return ListEach(link, "LIST", n, m, items); }

int ListUids(Pop3Link& link, int n, int m, char** items) { return ListEach(link, "UIDL", n, m, items); }

int ListHeaders(Pop3Link& link, int n, int m, char** items) {
  MessageRange range;
  if (!StatRange(link, n, m, &range)) return 0;
  const bool ahead = range.last - range.first + 1 >= kAheadRun && ServerPipelines(link);
  int count = 0;
  int sent = range.first - 1;  // the last message whose TOP went out
  bool inStep = true;
  char reply[kLineReplyArea];
  for (int i = range.first; i <= range.last; ++i) {
    // Topped up once half the window is answered: one write for many TOPs.
    if (sent < i || (ahead && sent - i < kTopsAhead / 2 && sent < range.last)) {
      const int upTo = std::min(range.last, ahead ? i + kTopsAhead - 1 : i);
      std::string requests;
      for (int next = sent + 1; next <= upTo; ++next) requests += "TOP " + std::to_string(next) + " 1\r\n";
      link.socket->WriteString(&requests[0], static_cast<int>(requests.size()));
      sent = upTo;
    }
    if (!link.Read(reply, sizeof reply)) {
      inStep = sent == i;
      break;
    }
    if (reply[0] != '+') {
      items[count++] = nullptr;
      continue;
    }
    HeaderFields fields;
    bool whole = ReadWantedLines(link, &fields);
    items[count++] = DuplicateArrayString(fields.Item().c_str());
    if (!whole) {
      inStep = sent == i;
      break;
    }
  }
  // An answer sent twice or glued to the next would have shifted the items:
  // LIST's answer names the message, as no TOP answer does.
  if (ahead && inStep && count == range.last - range.first + 1) {
    link.Send("LIST " + std::to_string(range.last));
    int32_t number = 0;
    int64_t size = 0;
    inStep = link.Read(reply, sizeof reply) && ParseStatReply(reply, &number, &size) && number == range.last;
  }
  if (!inStep) {
    // Answers still owed would be read as the replies to what follows.
    link.socket->Close();
    for (int i = 0; i < count; ++i) FreeArrayString(items[i]);
    link.Fail("POP3 error ", "answer out of step");
    return 0;
  }
  return count;
}
