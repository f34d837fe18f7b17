// Sockets and the message loop the socket engine runs on. On Windows these
// are WinSock 1.1 in asynchronous mode, hidden windows, timers and the
// thread's message queue; on POSIX our own layer gives the same messages
// from poll(). Error numbers are the WinSock ones on both targets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using SocketHandle = uintptr_t;
constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);

// A hidden window of the class "VEXORWindow" (Windows), or our own record of
// one (POSIX). Belongs to the thread that made it.
using NetWindow = void*;
// A pending asynchronous name lookup.
using LookupHandle = void*;

// The two words of a window message as VSocket::Event takes them: WPARAM
// and LPARAM, pointer-sized on x64; on the other targets the 32-bit forms
// hosts have always linked against.
#if defined(_WIN64)
using MessageWParam = unsigned long long;
using MessageLParam = long long;
#else
using MessageWParam = unsigned int;
using MessageLParam = long;
#endif

// Message numbers the engine's windows receive.
constexpr unsigned kLookupMessage = 1024 + 101;
constexpr unsigned kSocketMessage = 1024 + 102;
// Notifications of FTP data connections and their listeners, apart from
// the control connection's, so neither can end a wait for the other.
constexpr unsigned kDataMessage = 1024 + 103;
constexpr unsigned kTimerMessage = 0x0113;  // WM_TIMER
constexpr unsigned kTimerId = 10;

// Socket event codes (low word of a socket message's lParam).
constexpr long kEventRead = 1;
constexpr long kEventWrite = 2;
constexpr long kEventAccept = 8;
constexpr long kEventConnect = 16;
constexpr long kEventClose = 32;

// WinSock error numbers.
constexpr int kErrInterrupted = 10004;
constexpr int kErrBadSocket = 10038;
constexpr int kErrInvalid = 10022;
constexpr int kErrWouldBlock = 10035;
constexpr int kErrInProgress = 10036;
constexpr int kErrAlready = 10037;
constexpr int kErrAddressNotAvailable = 10049;
constexpr int kErrNetUnreachable = 10051;
constexpr int kErrConnectionAborted = 10053;
constexpr int kErrConnectionReset = 10054;
constexpr int kErrNotConnected = 10057;
constexpr int kErrShutdown = 10058;
constexpr int kErrTimedOut = 10060;
constexpr int kErrConnectionRefused = 10061;
constexpr int kErrHostUnreachable = 10065;
constexpr int kErrHostNotFound = 11001;
constexpr int kErrTryAgain = 11002;
constexpr int kErrNoRecovery = 11003;
constexpr int kErrNoData = 11004;

// Size of a lookup reply buffer (the WinSock maximum host entry).
constexpr int kLookupBufferSize = 1024;

// A peer's address, IPv4 or IPv6, its bytes in network order (IPv4 in the
// first four).
constexpr int kFamilyIpv4 = 4;
constexpr int kFamilyIpv6 = 6;
struct NetAddress {
  int family = 0;  // kFamilyIpv4, kFamilyIpv6; 0 for none
  unsigned char bytes[16] = {};
  uint32_t scope = 0;  // an IPv6 zone (interface index); 0 for none
};
// An IPv4 address in network order as a NetAddress.
NetAddress Ipv4NetAddress(uint32_t address);
// The IPv4 address (network order) of an IPv4 NetAddress; 0 for IPv6.
uint32_t Ipv4Of(const NetAddress& address);
// The same host: family, bytes and zone.
bool SameNetAddress(const NetAddress& a, const NetAddress& b);
// The family number of IPv6 in the system's socket addresses (23 on
// Windows, 10 on Linux).
extern const uint16_t kSystemIpv6Family;
// The most addresses a name lookup reply holds.
constexpr int kLookupMaxAddresses = 8;

// ---- start-up, window class, windows ------------------------------------

// Starts the socket layer (WinSock 1.1); returns its result, 0 when started.
int NetStartup();
void NetCleanup();

// The procedure every engine window's timer, lookup and socket messages go
// to. The engine decides what they mean.
using NetWindowProc = void (*)(NetWindow window, unsigned message, uintptr_t wParam, long lParam);
// Registers the class "VEXORWindow" for the module instance (null: the
// module holding this code). False when it could not be registered.
bool RegisterNetWindowClass(void* instance, NetWindowProc proc);
void UnregisterNetWindowClass(void* instance);
// A hidden window of the registered class on the calling thread; null on
// failure.
NetWindow CreateNetWindow(void* instance);
void DestroyNetWindow(NetWindow window);

// The longest period the window timer takes (Windows' USER_TIMER_MAXIMUM,
// about 24.8 days); a longer one is taken as this, a shorter one than 10 ms
// as 10 ms.
constexpr unsigned kMaxTimerPeriodMs = 0x7FFFFFFF;
// The window's one timer (identifier 10): a timer message every period.
void StartNetTimer(NetWindow window, unsigned periodMs);
void StopNetTimer(NetWindow window);

// Takes one message of the calling thread's queue and dispatches it; when
// the queue is empty, waits at most maxWaitMs for one to arrive and
// dispatches it if it came.
void PumpNetMessages(unsigned maxWaitMs = 50);
// Drops the socket messages (or those of another number) still queued for
// the window (after its socket was closed, so none reaches a later
// connection).
void DiscardSocketMessages(NetWindow window, unsigned message = kSocketMessage);

// A window of the calling thread whose every message goes to handler, and a
// way to post to any window: how tests play a host's own window.
using HostMessageHandler = void (*)(void* context, unsigned message, uintptr_t wParam, long lParam);
NetWindow CreateHostWindow(HostMessageHandler handler, void* context);
void DestroyHostWindow(NetWindow window);
// A null window posts to the calling thread's own queue.
bool PostNetMessage(NetWindow window, unsigned message, uintptr_t wParam, long lParam);

// ---- asynchronous sockets -------------------------------------------------

// A TCP socket (stream) of the family; kInvalidSocket on failure.
SocketHandle OpenTcpSocket(int family = kFamilyIpv4);
// Makes the socket non-blocking and has its events (mask of kEvent*) posted
// to the window as message. Returns 0 or the error.
int SelectSocketEvents(SocketHandle sock, NetWindow window, unsigned message, long events);
// Connects to address and port (on a socket of the address's family).
// Returns 0 or the error (kErrWouldBlock while a non-blocking connect goes
// on); the any and broadcast addresses are refused as not available.
int ConnectSocket(SocketHandle sock, const NetAddress& address, int port);
// One send or receive; the count, or -1 with the error in LastNetError().
// A receive of 0 means the peer has closed.
long SendBytes(SocketHandle sock, const char* bytes, long length);
long ReceiveBytes(SocketHandle sock, char* buffer, long size, bool peek);
// Sends up to length bytes of file from its position on, which moves on by
// the count, without copying them through the caller: the count, 0 at the
// file's end, -1 with the error in LastNetError() as SendBytes, or
// kCannotSendFromFile where the system cannot (Windows' WinSock 1.1, a file
// it does not take): read and send instead. A peer that has gone raises no
// signal.
constexpr long kCannotSendFromFile = -2;
long SendFromFile(SocketHandle sock, intptr_t file, long length);
// What the socket sends goes out as fast as the peer takes it, unpaced by
// the congestion control (on Linux Reno, which every kernel has, instead
// of a pacing one such as BBR); nothing where the system offers no choice.
// For peers on this machine, where there is no network to share.
void SendUnpaced(SocketHandle sock);
int LastNetError();
// how: 0 receiving, 1 sending, 2 both.
void ShutdownSocket(SocketHandle sock, int how);
void CloseSocket(SocketHandle sock);
// The local IPv4 address (network order) of a socket; false on failure or
// for an IPv6 socket.
bool LocalAddress(SocketHandle sock, uint32_t* address);
// The local address of a socket, either family; false on failure.
bool LocalNetAddress(SocketHandle sock, NetAddress* address);
// Urgent data arrives inline with the rest (SO_OOBINLINE). 0 or the error.
int SetUrgentInline(SocketHandle sock);
// A listening socket on address (IPv4 0.0.0.0 for any) with a port chosen
// by the system, written to port. kInvalidSocket on failure.
SocketHandle ListenOn(const NetAddress& address, int* port, int backlog);
// Takes a connection that is waiting on a listener without waiting for
// one: kInvalidSocket with kErrWouldBlock when none waits. The peer's
// address goes to peer. Selected listeners (kEventAccept) get their next
// accept event after this call, as in WinSock.
SocketHandle AcceptWaiting(SocketHandle listener, NetAddress* peer);

// inet_addr: a dotted address in network order, 0xFFFFFFFF when invalid.
uint32_t ParseDottedAddress(const char* text);
uint16_t HostToNetShort(uint16_t value);

// Starts resolving a host name into its addresses of both families, in
// the order the system's resolver prefers, or an address into its name,
// into buffer (kLookupBufferSize bytes, which must live until the reply or
// the cancel); the reply is posted to the window as message, with the
// error (a WinSock lookup number) in the high word of its lParam. Null
// when the request cannot be started. A cancelled lookup posts nothing
// and leaves the buffer alone.
LookupHandle StartNameLookup(const char* name, NetWindow window, unsigned message, char* buffer);
LookupHandle StartAddressLookup(const NetAddress& address, NetWindow window, unsigned message,
                                char* buffer);
void CancelLookup(LookupHandle lookup);
// From a lookup reply buffer: how many addresses it holds (at most max of
// them go to out, at most kLookupMaxAddresses in all), and the official
// host name.
int LookupReplyAddresses(const char* buffer, NetAddress* out, int max);
const char* LookupReplyName(const char* buffer);

// WinSock 1.1 blocking hooks (nothing on POSIX).
bool NetIsBlocking();
void NetCancelBlockingCall();

// ---- plain blocking sockets (listeners, test servers, benchmarks) --------

// A listening socket on 127.0.0.1 (or ::1 for kFamilyIpv6) with a port
// chosen by the system (into port), or on the port given when *port is not 0.
SocketHandle ListenLoopback(int* port, int backlog, int family = kFamilyIpv4);
// Accepts one connection, waiting at most timeoutMs (-1: no limit).
SocketHandle AcceptSocket(SocketHandle listener, int timeoutMs);
// A blocking connection to a dotted IPv4 or an IPv6 literal address;
// kInvalidSocket on failure.
SocketHandle ConnectBlocking(const char* address, int port);
// 1 readable (or writable), 0 time-out, -1 error.
int WaitReadable(SocketHandle sock, int timeoutMs);
int WaitWritable(SocketHandle sock, int timeoutMs);
// Sends and receives on a non-blocking socket return at once
// (kErrWouldBlock) instead of waiting.
bool SetNonBlocking(SocketHandle sock, bool on);
void SetNoDelay(SocketHandle sock, bool on);
// Closes with a reset instead of an orderly close.
void ResetSocket(SocketHandle sock);

}  // namespace platform
