#include "receive/pop3_link.h"

#include <cstring>

#include "net/vsocket.h"

void Pop3Link::Send(const std::string& text) {
  std::string line = text + "\r\n";
  socket->WriteString(&line[0], static_cast<int>(line.size()));
}

bool Pop3Link::Read(char* reply, int size) { return socket->ReadString(reply, size) == 0; }

bool Pop3Link::Ask(const std::string& text, char* reply, int size) {
  Send(text);
  Read(reply, size);
  return reply[0] == '+';
}

void Pop3Link::Fail(const char* first, const char* reply) {
  size_t a = std::strlen(first);
  if (a > kPop3ErrorSize - 1) a = kPop3ErrorSize - 1;
  size_t b = std::strlen(reply);
  if (b > kQuotedReply) b = kQuotedReply;
  if (b > kPop3ErrorSize - 1 - a) b = kPop3ErrorSize - 1 - a;
  std::memmove(error, first, a);
  std::memmove(error + a, reply, b);
  error[a + b] = '\0';
}
