/*
 * Serves one SMTP connection: greets, then gathers received bytes in pending, has SmtpDialogue
 * answer them and sends the replies in one go.
 */
#include "smtp_sink.h"

#include <cstring>
#include <string>

void SmtpSink::Serve(platform::SocketHandle sock) {
  platform::SetNoDelay(sock, true);
  const std::string greeting = "220 sink ESMTP ready\r\n";
  SendAllBytes(sock, greeting.data(), greeting.size());
  // As the servers mail goes to announce.
  SmtpDialogue dialogue("250-sink\r\n250-PIPELINING\r\n250-8BITMIME\r\n250 SIZE 10000000\r\n", &messages_);
  std::string pending;
  char buffer[65536];
  while (!stopping()) {
    // The 100 ms limit lets an idle connection notice stopping().
    int ready = platform::WaitReadable(sock, 100);
    if (ready < 0) break;
    if (ready == 0) continue;
    long got = platform::ReceiveBytes(sock, buffer, sizeof buffer, false);
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    std::string replies;
    SmtpDialogue::After after = dialogue.Answer(&pending, &replies, false);
    // Replies go out before kQuit ends the loop, so the client still gets its last answer.
    if (!replies.empty() && !SendAllBytes(sock, replies.data(), replies.size())) break;
    if (after == SmtpDialogue::After::kQuit) break;
  }
  platform::CloseSocket(sock);
}
