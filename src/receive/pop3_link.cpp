#include "receive/pop3_link.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/reply_reader.h"
#include "net/trace.h"
#include "net/vsocket.h"

void Pop3Link::Send(const std::string& text, size_t secretFrom) {
  std::string line = text + "\r\n";
  net::SecretLine secret(secretFrom);
  socket->WriteString(&line[0], static_cast<int>(line.size()));
}

bool Pop3Link::Read(char* reply, int size) {
  const int code = socket->ReadString(reply, size);
  if (code == 0) return true;
  // What came of a line that broke off is no reply; a server that hung up
  // says so in the error text.
  reply[0] = '\0';
  if (ClosedByServer(code)) std::snprintf(reply, static_cast<size_t>(size), "%s", kClosedByServer);
  return false;
}

namespace {

// A decimal number at *at (after blanks) of at most max; moves *at past it.
bool TakeNumber(const char** at, int64_t max, int64_t* value) {
  const char* p = *at;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return false;
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    if (n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *at = p;
  *value = n;
  return true;
}

}  // namespace

bool ParseStatReply(const char* reply, int32_t* count, int64_t* size) {
  // "+OK" and a blank; only the bytes of this reply are looked at.
  if (reply[0] != '+' || std::strlen(reply) < 3) return false;
  const char* at = reply + 3;
  int64_t n = 0;
  if (!TakeNumber(&at, INT32_MAX, &n)) return false;
  *count = static_cast<int32_t>(n);
  if (size == nullptr) return true;
  return TakeNumber(&at, INT64_MAX, size);
}

bool AskCapabilities(Pop3Link& link, std::vector<std::string>* lines) {
  // A capability listing longer than this has no end in sight.
  constexpr size_t kMaxCapaLines = 256;
  char line[kStatusReplyArea];
  lines->clear();
  if (!link.Ask("CAPA", line, sizeof line)) return false;
  for (;;) {
    if (!link.Read(line, sizeof line)) return false;
    if (std::strcmp(line, ".") == 0) return true;
    if (lines->size() == kMaxCapaLines) {
      link.socket->Close();
      return false;
    }
    lines->push_back(line);
  }
}

bool Pop3Link::Ask(const std::string& text, char* reply, int size, size_t secretFrom) {
  Send(text, secretFrom);
  Read(reply, size);
  return reply[0] == '+';
}
