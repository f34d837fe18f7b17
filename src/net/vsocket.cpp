// VSocket: construction, connection set-up and tear-down, the wait loop and
// the handling of window messages.
#include "net/vsocket.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ip_literal.h"
#include "net/library.h"
#include "net/peer_address.h"
#include "net/reply_reader.h"
#include "net/trace.h"
#include "net/transport.h"

#if VEXOR_TARGET_WIN32
// Hosts allocate VSocket themselves: the layout is fixed.
static_assert(offsetof(VSocket, address) == 0, "VSocket layout");
static_assert(offsetof(VSocket, sock) == 16, "VSocket layout");
static_assert(offsetof(VSocket, window) == 20, "VSocket layout");
static_assert(offsetof(VSocket, lookupHandle) == 24, "VSocket layout");
static_assert(offsetof(VSocket, abortState) == 28, "VSocket layout");
static_assert(offsetof(VSocket, lastMessage) == 32, "VSocket layout");
static_assert(offsetof(VSocket, lastParam) == 36, "VSocket layout");
static_assert(offsetof(VSocket, phase) == 40, "VSocket layout");
static_assert(offsetof(VSocket, lastError) == 44, "VSocket layout");
static_assert(offsetof(VSocket, timeoutMs) == 48, "VSocket layout");
static_assert(offsetof(VSocket, sendPending) == 52, "VSocket layout");
static_assert(offsetof(VSocket, sendOffset) == 68, "VSocket layout");
static_assert(offsetof(VSocket, received) == 72, "VSocket layout");
static_assert(offsetof(VSocket, readPos) == 88, "VSocket layout");
static_assert(offsetof(VSocket, closed) == 92, "VSocket layout");
static_assert(offsetof(VSocket, connected) == 96, "VSocket layout");
static_assert(offsetof(VSocket, ftpLineCount) == 100, "VSocket layout");
static_assert(offsetof(VSocket, ftpType) == 104, "VSocket layout");
static_assert(offsetof(VSocket, ftpOpen) == 108, "VSocket layout");
static_assert(offsetof(VSocket, ftpCode) == 112, "VSocket layout");
static_assert(offsetof(VSocket, replyText) == 116, "VSocket layout");
static_assert(offsetof(VSocket, hostName) == 1140, "VSocket layout");
static_assert(offsetof(VSocket, port) == 1204, "VSocket layout");
static_assert(offsetof(VSocket, ftpUser) == 1208, "VSocket layout");
static_assert(offsetof(VSocket, ftpPassword) == 1272, "VSocket layout");
static_assert(offsetof(VSocket, logFile) == 1336, "VSocket layout");
static_assert(offsetof(VSocket, passive) == 1340, "VSocket layout");
static_assert(sizeof(VSocket) == 1344, "VSocket is 1344 bytes on Windows");
#elif VEXOR_TARGET_WIN64
// The same fields on x64: handles and VCStr's pointers are 8 bytes, and
// each field sits at its natural alignment, as the platform's compiler
// lays them out.
static_assert(offsetof(VSocket, address) == 0, "VSocket layout");
static_assert(offsetof(VSocket, sock) == 16, "VSocket layout");
static_assert(offsetof(VSocket, window) == 24, "VSocket layout");
static_assert(offsetof(VSocket, lookupHandle) == 32, "VSocket layout");
static_assert(offsetof(VSocket, abortState) == 40, "VSocket layout");
static_assert(offsetof(VSocket, lastMessage) == 44, "VSocket layout");
static_assert(offsetof(VSocket, lastParam) == 48, "VSocket layout");
static_assert(offsetof(VSocket, phase) == 52, "VSocket layout");
static_assert(offsetof(VSocket, lastError) == 56, "VSocket layout");
static_assert(offsetof(VSocket, timeoutMs) == 60, "VSocket layout");
static_assert(offsetof(VSocket, sendPending) == 64, "VSocket layout");
static_assert(offsetof(VSocket, sendOffset) == 88, "VSocket layout");
static_assert(offsetof(VSocket, received) == 96, "VSocket layout");
static_assert(offsetof(VSocket, readPos) == 120, "VSocket layout");
static_assert(offsetof(VSocket, closed) == 124, "VSocket layout");
static_assert(offsetof(VSocket, connected) == 128, "VSocket layout");
static_assert(offsetof(VSocket, ftpLineCount) == 132, "VSocket layout");
static_assert(offsetof(VSocket, ftpType) == 136, "VSocket layout");
static_assert(offsetof(VSocket, ftpOpen) == 140, "VSocket layout");
static_assert(offsetof(VSocket, ftpCode) == 144, "VSocket layout");
static_assert(offsetof(VSocket, replyText) == 148, "VSocket layout");
static_assert(offsetof(VSocket, hostName) == 1172, "VSocket layout");
static_assert(offsetof(VSocket, port) == 1236, "VSocket layout");
static_assert(offsetof(VSocket, ftpUser) == 1240, "VSocket layout");
static_assert(offsetof(VSocket, ftpPassword) == 1304, "VSocket layout");
static_assert(offsetof(VSocket, logFile) == 1368, "VSocket layout");
static_assert(offsetof(VSocket, passive) == 1376, "VSocket layout");
static_assert(sizeof(VSocket) == 1384, "VSocket is 1384 bytes on x64 Windows");
#endif

namespace {

// The error word of a message's lParam.
int ErrorWord(long lParam) { return static_cast<int>((static_cast<unsigned long>(lParam) >> 16) & 0xFFFF); }

constexpr long kAllEvents = platform::kEventRead | platform::kEventWrite |
                            platform::kEventConnect | platform::kEventClose;

// Seconds to milliseconds in 64 bits: seconds * 1000 overflows from 2,147,484
// on. Beyond the longest timer period the wait is that period; a negative
// time-out stays negative, which the timer, taking it unsigned, also reads
// as its longest period.
int32_t TimeoutMilliseconds(int seconds) {
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  if (ms > static_cast<int64_t>(platform::kMaxTimerPeriodMs)) return static_cast<int32_t>(platform::kMaxTimerPeriodMs);
  if (ms < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(ms);
}

}  // namespace

VSocket::VSocket()
    : sock(platform::kInvalidSocket),
      window(nullptr),
      abortState(0),
      lastMessage(0),
      closed(0),
      connected(0),
      ftpLineCount(0),
      ftpOpen(0),
      logFile(platform::kInvalidFile) {
  replyText[0] = '\0';
}

VSocket::~VSocket() {
  if (ftpOpen) FtpClose();
  if (sock != platform::kInvalidSocket) Close();
  if (window != nullptr) {
    net::NeedTls(*this, net::TlsWord::kNone);
    net::ForgetPeerAddress(window);
    net::ReleaseSlot(window);
    platform::DestroyNetWindow(window);
    window = nullptr;
  }
  CloseLog();
  // The VCStr destructors free the two buffers.
}

VSocket& VSocket::operator=(const VSocket& other) {
  address = other.address;
  sock = other.sock;
  window = other.window;
  lookupHandle = other.lookupHandle;
  abortState = other.abortState;
  lastMessage = other.lastMessage;
  lastParam = other.lastParam;
  phase = other.phase;
  lastError = other.lastError;
  timeoutMs = other.timeoutMs;
  sendPending = other.sendPending;
  sendOffset = other.sendOffset;
  received = other.received;
  readPos = other.readPos;
  closed = other.closed;
  connected = other.connected;
  ftpLineCount = other.ftpLineCount;
  ftpType = other.ftpType;
  ftpOpen = other.ftpOpen;
  ftpCode = other.ftpCode;
  std::memcpy(replyText, other.replyText, sizeof replyText);
  std::memcpy(hostName, other.hostName, sizeof hostName);
  port = other.port;
  std::memcpy(ftpUser, other.ftpUser, sizeof ftpUser);
  std::memcpy(ftpPassword, other.ftpPassword, sizeof ftpPassword);
  logFile = other.logFile;
  passive = other.passive;
  return *this;
}

platform::SocketHandle VSocket::Open() {
  abortState = 0;
  ftpLineCount = 0;
  replyText[0] = '\0';
  hostName[0] = '\0';
  ftpUser[0] = '\0';
  ftpPassword[0] = '\0';
  // An IPv6 peer kept means the socket in hand is IPv6; this one is not.
  net::ForgetPeerAddress(window);
  sock = platform::OpenTcpSocket();
  // Commands and replies take turns, and a message's header lines go out in
  // several small writes: with Nagle's rule each later write would wait for
  // the peer's delayed acknowledgement (40 ms on Linux, up to 200 ms on
  // Windows), once for every message.
  if (sock != platform::kInvalidSocket) platform::SetNoDelay(sock, true);
  return sock;
}

int VSocket::Create() {
  if (!net::WindowClassRegistered()) return 0;
  window = platform::CreateNetWindow(net::ModuleInstance());
  if (window == nullptr) return 0;
  if (!net::ClaimSlot(window, this)) {
    platform::DestroyNetWindow(window);
    window = nullptr;
    return 0;
  }
  return 1;
}

int VSocket::Connect(char* hostText, int port, int timeoutSeconds) {
  if (sock == platform::kInvalidSocket) Open();
  this->port = port;
  timeoutMs = TimeoutMilliseconds(timeoutSeconds);
  // "host:tls" and "host:starttls" ask for TLS; no host name holds a ':',
  // and no IPv6 literal ends in either word.
  std::string bare;
  const net::TlsWord tlsWord = net::SplitTlsWord(hostText, &bare);
  // An IPv6 literal may come in brackets, as in a server text.
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  const char* host = bare.c_str();
  if (std::strlen(host) < sizeof hostName) std::strcpy(hostName, host);
  if (window == nullptr) Create();
  if (sock == platform::kInvalidSocket || window == nullptr) return -1;
  net::NeedTls(*this, tlsWord);
  // The certificate of every later connection (data, reconnection) is
  // checked against the stored name: one that does not fit is no name.
  if (tlsWord != net::TlsWord::kNone && std::strlen(host) >= sizeof hostName) {
    std::snprintf(replyText, sizeof replyText, "TLS handshake failed: host name too long");
    return platform::kErrConnectionAborted;
  }

  platform::NetAddress targets[platform::kLookupMaxAddresses];
  int count = 1;
  if (ParseIpv6Literal(host, targets[0].bytes)) {
    targets[0].family = platform::kFamilyIpv6;
  } else if (host[0] >= '0' && host[0] <= '9') {
    targets[0] = platform::Ipv4NetAddress(platform::ParseDottedAddress(host));
  } else {
    char reply[platform::kLookupBufferSize];
    std::memset(reply, 0, sizeof reply);
    lookupHandle = platform::StartNameLookup(host, window, platform::kLookupMessage, reply);
    if (lookupHandle == nullptr) return -3;
    phase = 0;
    if (!Wait(platform::kLookupMessage)) return abortState != 0 ? -2 : ErrorWord(lastParam);
    count = platform::LookupReplyAddresses(reply, targets, platform::kLookupMaxAddresses);
    if (count <= 0) {
      count = 1;
      targets[0] = platform::Ipv4NetAddress(0);  // refused below as no address
    }
  }
  // Each address in turn while connections are refused or cannot be made;
  // a time-out ends the attempt, so no step waits longer than it did.
  for (int i = 0;; ++i) {
    const int error = ConnectTo(targets[i], i > 0);
    if (error == 0) break;
    if (error == -2 || i + 1 == count) return error;
  }
  phase = 2;
  platform::SleepMs(5);
  connected = 1;
  net::TraceNote("connected to " + std::string(host) + " port " + std::to_string(port));
  // Connected again after Close: the old socket's notifications were
  // discarded when it closed, so nothing else would clear the mark.
  closed = 0;
  if (tlsWord == net::TlsWord::kTls) {
    std::string why;
    if (!net::StartTls(*this, host, &why)) {
      // Nothing may go over the connection in the clear: it is closed, and
      // the reason waits in the reply text.
      Close();
      std::snprintf(replyText, sizeof replyText, "%s", why.c_str());
      return platform::kErrConnectionAborted;
    }
  }
  return 0;
}

int VSocket::Wait(unsigned int message) {
  // Only a message handled during this wait counts: one left from an earlier
  // connection or lookup must not end it at once.
  lastMessage = 0;
  platform::StartNetTimer(window, static_cast<unsigned>(timeoutMs));
  while (lastMessage != message && abortState == 0) PumpOnce();
  platform::StopNetTimer(window);
  if (lastMessage == message) return ErrorWord(lastParam) == 0 ? 1 : 0;
  if (phase == 0) platform::CancelLookup(lookupHandle);
  return 0;
}

void VSocket::PumpOnce() { platform::PumpNetMessages(); }

int VSocket::ConnectTo(const platform::NetAddress& to, bool again) {
  // The first IPv4 attempt takes the socket Open made, as it always did;
  // IPv6 needs a socket of its own, so does IPv4 after an IPv6 attempt,
  // and one that failed to connect is spent.
  if (again || to.family == platform::kFamilyIpv6 || net::PeerAddress(*this).family == platform::kFamilyIpv6) {
    platform::CloseSocket(sock);
    platform::DiscardSocketMessages(window);
    sock = platform::OpenTcpSocket(to.family);
    if (sock == platform::kInvalidSocket) return lastError = platform::LastNetError();
    platform::SetNoDelay(sock, true);
  }
  net::SetPeerAddress(*this, to, port);
  int error = platform::SelectSocketEvents(sock, window, platform::kSocketMessage, kAllEvents);
  if (error != 0) {
    lastError = error;
    return error;
  }
  sendOffset = 0;
  readPos = 0;
  phase = 1;
  error = platform::ConnectSocket(sock, to, port);
  if (error != 0 && error != platform::kErrWouldBlock) {
    lastError = error;
    return error;
  }
  if (error == platform::kErrWouldBlock && !Wait(platform::kSocketMessage)) {
    return abortState != 0 ? -2 : ErrorWord(lastParam);
  }
  return 0;
}

void VSocket::Event(unsigned int message, platform::MessageWParam wParam, platform::MessageLParam lParam) {
  lastMessage = message;
  lastParam = static_cast<int32_t>(lParam);
  if (message == platform::kTimerMessage) {
    abortState = 1;
    if (platform::NetIsBlocking()) platform::NetCancelBlockingCall();
    return;
  }
  // A data connection's notification only ends the FTP client's wait for it.
  if (message == platform::kDataMessage) return;
  switch (lParam & 0xFFFF) {
    case platform::kEventRead: {
      if (readPos > 4096) {
        received.Compact(readPos);
        readPos = 0;
      }
      // Nobody reads while more than a reply's bound waits (a server that
      // floods during a transfer): the rest stays with the system, and
      // the reader finds the bound passed.
      if (static_cast<size_t>(received.GetLength() - readPos) > kMaxReplyBytes) break;
      char chunk[16384];
      long n = net::TransportReceive(sock, chunk, sizeof chunk - 1, false);
      if (n < 0) {
        lastError = platform::LastNetError();
      } else {
        received.Add(chunk, static_cast<int>(n));
        lastError = 0;
      }
      break;
    }
    case platform::kEventWrite: {
      int total = sendPending.GetLength();
      bool wouldBlock = false;
      while (sendOffset < total) {
        long n = net::TransportSend(sock, sendPending.GetBuffer() + sendOffset, total - sendOffset);
        if (n <= 0) {
          lastError = platform::LastNetError();
          wouldBlock = lastError == platform::kErrWouldBlock;
          break;
        }
        sendOffset += static_cast<int32_t>(n);
      }
      // What would block waits for the next write event; a hard error
      // drops the rest, and the next read shows the broken connection.
      if (!(sendOffset < total && wouldBlock)) sendPending.Clear();
      break;
    }
    case platform::kEventClose:
      if (closed) {
        closed = 0;  // answers our own Close
      } else {
        abortState = -3;
      }
      break;
    default:
      break;
  }
}

void VSocket::Close() {
  connected = 0;
  closed = 1;
  sendOffset = 0;
  readPos = 0;
  sendPending.Clear();
  received.Clear();
  // The closing alert goes before the plain shutdown; the drain below then
  // reads the raw bytes.
  net::EndTls(sock);
  platform::ShutdownSocket(sock, 1);
  // What has arrived is drained, but not without end: a server that keeps
  // sending could otherwise hold Close for ever.
  char drain[4096];
  for (size_t drained = 0; drained < kMaxReplyBytes;) {
    long n = net::TransportReceive(sock, drain, sizeof drain, false);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
  platform::ShutdownSocket(sock, 2);
  platform::CloseSocket(sock);
  sock = platform::kInvalidSocket;
  if (window != nullptr) platform::DiscardSocketMessages(window);
}

int VSocket::GetMyDomainName(char* buffer, int maxLength) {
  buffer[0] = '\0';
  platform::NetAddress local;
  if (!platform::LocalNetAddress(sock, &local)) return 0;
  if (window == nullptr) return 0;
  char reply[platform::kLookupBufferSize];
  std::memset(reply, 0, sizeof reply);
  lookupHandle = platform::StartAddressLookup(local, window, platform::kLookupMessage, reply);
  if (lookupHandle == nullptr) return 0;
  phase = 0;
  if (!Wait(platform::kLookupMessage)) return 0;
  const char* name = platform::LookupReplyName(reply);
  if (name == nullptr) return 0;
  int n = static_cast<int>(std::strlen(name));
  if (n > maxLength) n = maxLength;
  if (n < 0) n = 0;
  std::memcpy(buffer, name, static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

void VSocket::Free(char* block) { std::free(block); }
void VSocket::Flush() {}
platform::SocketHandle VSocket::GetSocket() { return sock; }
int VSocket::IsConnect() { return closed == 0 ? 1 : 0; }
int VSocket::IsConnected() { return connected; }
char* VSocket::GetResp() { return replyText; }
