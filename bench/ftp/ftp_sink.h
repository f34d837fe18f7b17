// A loopback FTP server for the benchmark: it logs anyone in, serves every
// RETR from one block of bytes in memory and counts (and drops) what STOR
// sends, over passive data connections, so the clients measured are all
// that is measured.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class FtpSink {
 public:
  explicit FtpSink(uint64_t fileSize);
  ~FtpSink();
  int port() const { return port_; }
  // Bytes the last STOR brought.
  uint64_t stored() const { return stored_; }

 private:
  void AcceptLoop();
  void Serve(uintptr_t control);

  uint64_t fileSize_;
  std::vector<char> block_;
  int port_ = 0;
  uintptr_t listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> stored_{0};
  std::thread acceptor_;
  std::vector<std::thread> sessions_;
};
