// An SMTP sink with STARTTLS on loopback for the TLS benchmark (native
// only): OpenSSL on the server side, a thread per connection, every command
// answered at once, messages counted.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

class TlsSmtpSink {
 public:
  // certificate and key: PEM files of the server's certificate.
  TlsSmtpSink(const std::string& certificate, const std::string& key);
  ~TlsSmtpSink();
  bool ok() const { return listener_ >= 0 && context_ != nullptr; }
  int port() const { return port_; }
  long messages() const { return messages_.load(); }

  TlsSmtpSink(const TlsSmtpSink&) = delete;
  TlsSmtpSink& operator=(const TlsSmtpSink&) = delete;

 private:
  void AcceptLoop();
  void Serve(int fd);

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> messages_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> servers_;
};
