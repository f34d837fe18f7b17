// The table of TLS sessions by socket and the handshake wait.
#include "net/tls.h"

#include <atomic>
#include <mutex>

#include "net/library.h"
#include "net/vsocket.h"

namespace net {
namespace {

// A socket of every registry slot plus a data connection each.
constexpr int kTlsSlots = 2 * kRegistrySlots;

struct TlsSlot {
  platform::SocketHandle sock = platform::kInvalidSocket;
  platform::TlsSession* session = nullptr;
};

TlsSlot gSlots[kTlsSlots];
// Plain sockets look at this alone, never at the lock.
std::atomic<int> gInUse{0};
// Slots at this index and beyond have never held a session.
int gUsedEnd = 0;
std::mutex gLock;

platform::TlsSession* Detach(platform::SocketHandle sock) {
  std::lock_guard<std::mutex> hold(gLock);
  for (int i = 0; i < gUsedEnd; ++i) {
    TlsSlot& slot = gSlots[i];
    if (slot.session != nullptr && slot.sock == sock) {
      platform::TlsSession* session = slot.session;
      slot = TlsSlot();
      gInUse.fetch_sub(1, std::memory_order_relaxed);
      return session;
    }
  }
  return nullptr;
}

bool Attach(platform::SocketHandle sock, platform::TlsSession* session) {
  std::lock_guard<std::mutex> hold(gLock);
  for (int i = 0; i < kTlsSlots; ++i) {
    TlsSlot& slot = gSlots[i];
    if (slot.session == nullptr) {
      if (i >= gUsedEnd) gUsedEnd = i + 1;
      slot.sock = sock;
      slot.session = session;
      gInUse.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

const char* FailureText(platform::TlsFailure failure) {
  switch (failure) {
    case platform::TlsFailure::kUntrusted: return "TLS certificate not trusted";
    case platform::TlsFailure::kHostMismatch: return "TLS certificate does not match the host";
    case platform::TlsFailure::kExpired: return "TLS certificate expired";
    default: return nullptr;
  }
}

bool Handshake(VSocket& s, const char* host, platform::TlsSession* earlier, std::string* error) {
  // A session left on a socket that was closed behind the engine's back.
  EndTls(s.sock);
  platform::TlsSession* tls = platform::TlsOpen(s.sock, host, earlier);
  if (tls == nullptr) {
    *error = std::string("TLS handshake failed: ") + platform::TlsSetupReason();
    return false;
  }
  if (!Attach(s.sock, tls)) {
    platform::TlsClose(tls);
    *error = "TLS handshake failed: too many TLS sessions";
    return false;
  }
  int state = 0;
  if (s.abortState == 0) {
    platform::StartNetTimer(s.window, static_cast<unsigned>(s.timeoutMs));
    // A read event in between moves the handshake on too (the transport
    // does it); this loop only looks at where it stands.
    while ((state = platform::TlsHandshake(tls)) == 0 && s.abortState == 0) platform::PumpNetMessages();
    platform::StopNetTimer(s.window);
  }
  if (state == 1) return true;
  if (state == 0) {
    *error = s.abortState == -3 ? "TLS handshake failed: the server closed the connection"
                                : "TLS handshake failed: time out";
  } else if (const char* text = FailureText(platform::TlsFailureOf(tls))) {
    *error = text;
  } else {
    *error = std::string("TLS handshake failed: ") + platform::TlsReason(tls);
  }
  platform::TlsClose(Detach(s.sock));
  return false;
}

}  // namespace

platform::TlsSession* TlsFor(platform::SocketHandle sock) {
  if (gInUse.load(std::memory_order_relaxed) == 0) return nullptr;
  std::lock_guard<std::mutex> hold(gLock);
  for (int i = 0; i < gUsedEnd; ++i) {
    if (gSlots[i].session != nullptr && gSlots[i].sock == sock) return gSlots[i].session;
  }
  return nullptr;
}

bool StartTls(VSocket& socket, const char* host, std::string* error) {
  return Handshake(socket, host, nullptr, error);
}

bool StartTlsResuming(VSocket& socket, const char* host, platform::SocketHandle earlier,
                      std::string* error) {
  return Handshake(socket, host, TlsFor(earlier), error);
}

void EndTls(platform::SocketHandle sock) {
  if (gInUse.load(std::memory_order_relaxed) == 0) return;
  if (platform::TlsSession* session = Detach(sock)) platform::TlsClose(session);
}

bool HasUnreadBytes(VSocket& s) {
  if (s.received.GetLength() > s.readPos) return true;
  char probe[1];
  return platform::ReceiveBytes(s.sock, probe, sizeof probe, true) > 0;
}

}  // namespace net
