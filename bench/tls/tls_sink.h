// An SMTP sink with STARTTLS on loopback for the TLS benchmark (native
// only): OpenSSL on the server side, a thread per connection, every command
// answered at once, messages counted.
#pragma once

#include <atomic>
#include <string>

#include "loopback_sink.h"

typedef struct ssl_ctx_st SSL_CTX;

class TlsSmtpSink : public LoopbackSink {
 public:
  // certificate and key: PEM files of the server's certificate.
  TlsSmtpSink(const std::string& certificate, const std::string& key);
  ~TlsSmtpSink() override;
  bool ok() const { return listening() && context_ != nullptr; }
  long messages() const { return messages_.load(); }

 private:
  void Serve(platform::SocketHandle sock) override;

  SSL_CTX* context_ = nullptr;
  std::atomic<long> messages_{0};
};
