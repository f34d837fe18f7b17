/*
 * Plays the server side of an SMTP conversation: one thread polls the listener and gives each
 * accepted connection its own thread, which cuts the incoming bytes into lines, answers them and
 * moves to TLS on STARTTLS. Message bodies are dropped and only their number is kept. The threads
 * share the stop flag, the counter and the OpenSSL context, so the destructor joins them before it
 * closes the listener and frees the context.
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
    // Another record is read only while more than 16384 bytes, the largest plaintext of a TLS
    // record, are free: with a buffer of 65536 the loop ends once total reaches 49152.
    do {
      int n = SSL_read(ssl, buffer + total, static_cast<int>(size - total));
      if (n <= 0) return total > 0 ? total : n;
      total += n;
      pollfd p = {fd, POLLIN, 0};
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

// word must be in capitals, since only line is folded; a prefix is enough, so "ehlo host" matches
// EHLO.
bool StartsWith(const std::string& line, const char* word) {
  size_t n = std::strlen(word);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

TlsSmtpSink::TlsSmtpSink(const std::string& certificate, const std::string& key) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (context_ != nullptr) SSL_CTX_free(context_);
    context_ = nullptr;
    return;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof sa;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &n) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return;
  }
  // The zeroed sa asked bind for port 0, so the kernel picked a free port and getsockname wrote it
  // back into sa.
  port_ = ntohs(sa.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsSmtpSink::~TlsSmtpSink() {
  stop_ = true;
  // The acceptor is joined first: once it has ended nothing adds to servers_, so the swap below
  // takes every connection thread.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    servers.swap(servers_);
  }
  for (std::thread& t : servers) t.join();
  if (listener_ >= 0) ::close(listener_);
  if (context_ != nullptr) SSL_CTX_free(context_);
}

void TlsSmtpSink::AcceptLoop() {
  while (!stop_) {
    pollfd p = {listener_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    servers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TlsSmtpSink::Serve(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Channel channel{fd};
  channel.Write("220 sink ESMTP ready\r\n");
  std::string pending;
  bool data = false;
  char buffer[65536];
  while (!stop_) {
    // Bytes OpenSSL has already decrypted do not make the socket readable, so a poll while some
    // are pending could wait for input that is already here.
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
    bool quit = false, startTls = false;
    size_t start = 0;
    for (;;) {
      size_t end = pending.find('\n', start);
      if (end == std::string::npos) break;
      std::string line = pending.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (data) {
        if (line == ".") {
          data = false;
          // Counted before the reply is written, so a client that has read its 250 finds the
          // message in messages().
          ++messages_;
          replies += "250 OK queued\r\n";
        }
      } else if (StartsWith(line, "EHLO")) {
        replies += channel.ssl == nullptr ? "250-sink\r\n250-STARTTLS\r\n250 8BITMIME\r\n" : "250-sink\r\n250 8BITMIME\r\n";
      } else if (StartsWith(line, "STARTTLS")) {
        replies += "220 go ahead\r\n";
        startTls = true;
        break;
      } else if (StartsWith(line, "DATA")) {
        data = true;
        replies += "354 go ahead\r\n";
      } else if (StartsWith(line, "QUIT")) {
        replies += "221 bye\r\n";
        quit = true;
        break;
      } else {
        replies += "250 OK\r\n";
      }
    }
    // An unfinished line stays for the next read: after "EHLO a\r\nDA" start is 8 and "DA" is
    // kept.
    pending.erase(0, start);
    // Pipelined commands get their answers in one write. The 220 for STARTTLS has to leave here,
    // while ssl is still null, because the client expects it in plain.
    if (!replies.empty() && !channel.Write(replies)) break;
    if (quit) break;
    if (startTls) {
      channel.ssl = SSL_new(context_);
      SSL_set_fd(channel.ssl, fd);
      if (SSL_accept(channel.ssl) != 1) break;
      // Plain bytes that followed STARTTLS are dropped, so they are not taken as commands of the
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
