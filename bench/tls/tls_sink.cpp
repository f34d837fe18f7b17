/*
 * Runs an SMTP conversation that can change to TLS midway on the same socket. Serve reads through
 * Channel, lets SmtpDialogue answer and writes the replies back; on kStartTls it gives Channel an
 * SSL object made from context_, and later reads and writes pass through it.
 */
#include "tls_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

// The connection's bytes, plain until STARTTLS, then through ssl.
struct Channel {
  int fd;
  SSL* ssl = nullptr;
  // What has arrived, read the way a server drains its socket: every
  // whole record at hand, not one record per wake-up.
  long Read(char* buffer, size_t size) {
    if (ssl == nullptr) return ::recv(fd, buffer, size, 0);
    long total = 0;
    do {
      int n = SSL_read(ssl, buffer + total, static_cast<int>(size - total));
      if (n <= 0) return total > 0 ? total : n;
      total += n;
      pollfd p = {fd, POLLIN, 0};
      // Goes on only while decrypted bytes or socket data are at hand, so a read that has
      // something to return doesn't wait for more.
      if (SSL_pending(ssl) == 0 && ::poll(&p, 1, 0) <= 0) break;
    } while (static_cast<size_t>(total) + 16384 < size);
    return total;
  }
  bool Write(const std::string& text) {
    if (ssl != nullptr) return SSL_write(ssl, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
    size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
};

}  // namespace

TlsSmtpSink::TlsSmtpSink(const std::string& certificate, const std::string& key) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (context_ != nullptr) SSL_CTX_free(context_);
    context_ = nullptr;
    // Start() is skipped and context_ stays null, so ok() is false.
    return;
  }
  Start();
}

TlsSmtpSink::~TlsSmtpSink() {
  // Stops before the context is freed, as Serve makes SSL objects from it.
  Stop();
  if (context_ != nullptr) SSL_CTX_free(context_);
}

void TlsSmtpSink::Serve(platform::SocketHandle sock) {
  const int fd = static_cast<int>(sock);
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Channel channel{fd};
  channel.Write("220 sink ESMTP ready\r\n");
  SmtpDialogue dialogue("250-sink\r\n250-STARTTLS\r\n250 8BITMIME\r\n", &messages_);
  std::string pending;
  char buffer[65536];
  while (!stopping()) {
    // Bytes OpenSSL has already decrypted don't show in poll, so they are read without waiting.
    if (channel.ssl == nullptr || SSL_pending(channel.ssl) == 0) {
      pollfd p = {fd, POLLIN, 0};
      int ready = ::poll(&p, 1, 100);
      if (ready < 0) break;
      if (ready == 0) continue;
    }
    long got = channel.Read(buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    std::string replies;
    const SmtpDialogue::After after = dialogue.Answer(&pending, &replies, channel.ssl == nullptr);
    // The answer to STARTTLS must leave in the clear, before the handshake below.
    if (!replies.empty() && !channel.Write(replies)) break;
    if (after == SmtpDialogue::After::kQuit) break;
    if (after == SmtpDialogue::After::kStartTls) {
      dialogue.set_ehlo("250-sink\r\n250 8BITMIME\r\n");
      channel.ssl = SSL_new(context_);
      SSL_set_fd(channel.ssl, fd);
      if (SSL_accept(channel.ssl) != 1) break;
      // Drops plaintext left over from before the handshake, so it isn't answered as part of the
      // TLS session.
      pending.clear();
    }
  }
  if (channel.ssl != nullptr) {
    SSL_shutdown(channel.ssl);
    SSL_free(channel.ssl);
  }
  ::close(fd);
}
