#include "smtp_sink.h"

#include <cstring>
#include <string>

namespace {

bool SendAll(platform::SocketHandle sock, const std::string& text) {
  const char* bytes = text.data();
  long length = static_cast<long>(text.size());
  while (length > 0) {
    long sent = platform::SendBytes(sock, bytes, length);
    if (sent <= 0) return false;
    bytes += sent;
    length -= sent;
  }
  return true;
}

}  // namespace

void SmtpSink::Serve(platform::SocketHandle sock) {
  platform::SetNoDelay(sock, true);
  SendAll(sock, "220 sink ESMTP ready\r\n");
  SmtpDialogue dialogue("250-sink\r\n250-8BITMIME\r\n250 SIZE 10000000\r\n", &messages_);
  std::string pending;
  char buffer[65536];
  while (!stopping()) {
    int ready = platform::WaitReadable(sock, 100);
    if (ready < 0) break;
    if (ready == 0) continue;
    long got = platform::ReceiveBytes(sock, buffer, sizeof buffer, false);
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    std::string replies;
    SmtpDialogue::After after = dialogue.Answer(&pending, &replies, false);
    if (!replies.empty() && !SendAll(sock, replies)) break;
    if (after == SmtpDialogue::After::kQuit) break;
  }
  platform::CloseSocket(sock);
}
