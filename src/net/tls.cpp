// The table of TLS sessions by socket and the handshake wait.
#include "net/tls.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/ascii_case.h"
#include "net/cert_names.h"
#include "net/library.h"
#include "net/trace.h"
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
    case platform::TlsFailure::kProtocol: return "TLS handshake failed: protocol version";
    default: return nullptr;
  }
}

// The certificate of the established session names the host. Nothing has
// gone over the session yet, so a refusal here leaks nothing.
bool NamesHost(platform::TlsSession* tls, const char* host) {
  std::string der;
  CertNames names;
  return platform::TlsPeerCertificate(tls, &der) &&
         ParseCertNames(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &names) &&
         CertNamesHost(names, host);
}

// The handshake on target (the socket's own connection, or a data
// connection of it), pumping the thread's messages until it is done, the
// socket's time-out has passed or the socket is aborted.
bool Handshake(VSocket& s, platform::SocketHandle target, const char* host, platform::TlsSession* earlier,
               std::string* error) {
  // A session left on a socket that was closed behind the engine's back.
  EndTls(target);
  // Without a name there is nothing to check the certificate against.
  if (host == nullptr || *host == '\0') {
    *error = "TLS handshake failed: no host name to check";
    return false;
  }
  platform::TlsSession* tls = platform::TlsOpen(target, host, earlier);
  if (tls == nullptr) {
    *error = std::string("TLS handshake failed: ") + platform::TlsSetupReason();
    return false;
  }
  if (!Attach(target, tls)) {
    platform::TlsClose(tls);
    *error = "TLS handshake failed: too many TLS sessions";
    return false;
  }
  const uint32_t limit = static_cast<uint32_t>(s.timeoutMs);
  const uint32_t begin = platform::TickCount();
  int state = 0;
  // A read event in between moves the handshake on too (the transport does
  // it); this loop only looks at where it stands.
  while ((state = platform::TlsHandshake(tls)) == 0 && s.abortState == 0) {
    uint32_t spent = platform::TickCount() - begin;
    if (spent >= limit) break;
    platform::PumpNetMessages(std::min<uint32_t>(50, limit - spent));
  }
  if (state == 1) {
    if (NamesHost(tls, host)) {
      if (Tracing()) TraceNote("TLS " + platform::TlsDescription(tls));
      return true;
    }
    *error = FailureText(platform::TlsFailure::kHostMismatch);
  } else if (state == 0) {
    *error = s.abortState == -3 ? "TLS handshake failed: the server closed the connection"
                                : "TLS handshake failed: time out";
  } else if (const char* text = FailureText(platform::TlsFailureOf(tls))) {
    *error = text;
  } else {
    *error = std::string("TLS handshake failed: ") + platform::TlsReason(tls);
  }
  platform::TlsClose(Detach(target));
  return false;
}

// What each object's connection asked for, by its window (copies of an
// object share it). Plain objects look at the count alone.
struct NeedSlot {
  platform::NetWindow window = nullptr;
  TlsWord word = TlsWord::kNone;
  int upgrades = 0;  // UpgradeLines alive
};
NeedSlot gNeeds[kRegistrySlots];
std::atomic<int> gNeedCount{0};

// The object's slot, made when make is set; null otherwise. Under gLock.
NeedSlot* NeedOf(platform::NetWindow window, bool make) {
  if (window == nullptr) return nullptr;
  NeedSlot* free = nullptr;
  for (NeedSlot& slot : gNeeds) {
    if (slot.window == window) return &slot;
    if (free == nullptr && slot.window == nullptr) free = &slot;
  }
  if (!make || free == nullptr) return nullptr;
  free->window = window;
  gNeedCount.fetch_add(1, std::memory_order_relaxed);
  return free;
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
  return Handshake(socket, socket.sock, host, nullptr, error);
}

bool StartDataTls(VSocket& control, platform::SocketHandle data, std::string* error) {
  platform::SelectSocketEvents(data, control.window, platform::kDataMessage,
                               platform::kEventRead | platform::kEventWrite | platform::kEventClose);
  return Handshake(control, data, control.hostName, TlsFor(control.sock), error);
}

void EndTls(platform::SocketHandle sock) {
  if (gInUse.load(std::memory_order_relaxed) == 0) return;
  if (platform::TlsSession* session = Detach(sock)) platform::TlsClose(session);
}

TlsWord SplitTlsWord(const char* host, std::string* bare) {
  *bare = host != nullptr ? host : "";
  size_t colon = bare->rfind(':');
  if (colon == std::string::npos) return TlsWord::kNone;
  const char* word = bare->c_str() + colon + 1;
  TlsWord found = EqualsNoCase(word, "tls") ? TlsWord::kTls
                  : EqualsNoCase(word, "starttls") ? TlsWord::kStartTls
                                                   : TlsWord::kNone;
  if (found != TlsWord::kNone) bare->resize(colon);
  return found;
}

void NeedTls(VSocket& socket, TlsWord word) {
  if (socket.window == nullptr) return;
  std::lock_guard<std::mutex> hold(gLock);
  NeedSlot* slot = NeedOf(socket.window, word != TlsWord::kNone);
  if (slot == nullptr) return;
  if (word == TlsWord::kNone && slot->upgrades == 0) {
    *slot = NeedSlot();
    gNeedCount.fetch_sub(1, std::memory_order_relaxed);
  } else {
    slot->word = word;
  }
}

TlsWord TlsNeeded(const VSocket& socket) {
  if (gNeedCount.load(std::memory_order_relaxed) == 0 || socket.window == nullptr) return TlsWord::kNone;
  std::lock_guard<std::mutex> hold(gLock);
  NeedSlot* slot = NeedOf(socket.window, false);
  return slot != nullptr ? slot->word : TlsWord::kNone;
}

bool MayWriteCommand(const VSocket& socket) {
  if (gNeedCount.load(std::memory_order_relaxed) == 0 || socket.window == nullptr) return true;
  {
    std::lock_guard<std::mutex> hold(gLock);
    NeedSlot* slot = NeedOf(socket.window, false);
    if (slot == nullptr || slot->word == TlsWord::kNone || slot->upgrades > 0) return true;
  }
  return TlsFor(socket.sock) != nullptr;
}

UpgradeLines::UpgradeLines(const VSocket& socket) : window_(socket.window) {
  std::lock_guard<std::mutex> hold(gLock);
  if (NeedSlot* slot = NeedOf(window_, false)) ++slot->upgrades;
}

UpgradeLines::~UpgradeLines() {
  std::lock_guard<std::mutex> hold(gLock);
  NeedSlot* slot = NeedOf(window_, false);
  if (slot == nullptr || slot->upgrades == 0) return;
  if (--slot->upgrades == 0 && slot->word == TlsWord::kNone) {
    *slot = NeedSlot();
    gNeedCount.fetch_sub(1, std::memory_order_relaxed);
  }
}

bool HasUnreadBytes(VSocket& s) {
  if (s.received.GetLength() > s.readPos) return true;
  char probe[1];
  return platform::ReceiveBytes(s.sock, probe, sizeof probe, true) > 0;
}

}  // namespace net
