// Sockets and the engine's message loop on Windows: WinSock 1.1 in
// asynchronous mode, bound to hidden windows of the class "VEXORWindow".
// Lookups and the addresses of both families: net_lookup.cpp.
#include "platform/net.h"

#include <winsock.h>
#include <windows.h>

#include <cstring>

#include "platform/net_address.h"
#include "platform/win32/net_win32.h"

namespace platform {
namespace {

// Turns socket events, lookup replies and timer ticks into window messages for one engine
// procedure, and wraps the WinSock calls beneath it. NetStartup has to come before any socket, and
// RegisterNetWindowClass before CreateNetWindow; messages then arrive only while the thread that
// created the window pumps them. Host windows use a class of their own and carry a handler each,
// where the engine's windows share a single procedure. A second group of calls works without
// windows, waiting in select. Most failures come back as -1 or kInvalidSocket, with the reason in
// the thread's last socket error.
const char kClassName[] = "VEXORWindow";
const char kHostClassName[] = "VEXORHostWindow";
// One procedure for all windows of the engine's class; the latest RegisterNetWindowClass replaces
// it for windows that already exist too.
NetWindowProc gProc = nullptr;

// Finds the module by an address inside it, which gives the DLL when this code is linked into one;
// asking for the module without a name would give the program. The reference count is left alone,
// so there is nothing to free.
HINSTANCE OwnModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &module);
  return module;
}

// Window classes are looked up by name and module together, so registering, creating and
// unregistering all resolve a null instance through here to the same module.
HINSTANCE Instance(void* instance) {
  return instance != nullptr ? static_cast<HINSTANCE>(instance) : OwnModule();
}

LRESULT CALLBACK EngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A cancelled lookup's reply is dropped here, before the engine sees it.
  if (message == kLookupMessage && !win32_net::TakeLookupReply(wParam)) return 0;
  // These messages end here even when no procedure is set. Everything else must reach
  // DefWindowProcA: window creation itself fails if WM_NCCREATE is not answered properly.
  if (message == WM_TIMER || message == kLookupMessage || message == kSocketMessage ||
      message == kDataMessage) {
    if (gProc != nullptr) gProc(window, message, wParam, lParam);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// Allocated for each host window and reachable only through its GWLP_USERDATA slot, from
// CreateHostWindow until DestroyHostWindow deletes it. The context is just passed along and stays
// the caller's.
struct HostWindowData {
  HostMessageHandler handler;
  void* context;
};

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* data = reinterpret_cast<HostWindowData*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // data is null for the messages sent during creation, because the slot is filled only
  // afterwards. The handler sees messages from WM_USER (0x0400) up: WM_USER + 1 reaches it, while
  // WM_TIMER (0x0113) gets default handling.
  if (data != nullptr && message >= WM_USER) {
    data->handler(data->context, message, wParam, lParam);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

SOCKET Sock(SocketHandle sock) { return static_cast<SOCKET>(sock); }

}  // namespace

// ---- start-up, window class, windows ------------------------------------

int NetStartup() {
  WSADATA data;
  // The error is the return value itself, 0 for success; WSAGetLastError cannot be relied on
  // before WinSock has started. Each successful start needs its own NetCleanup.
  return ::WSAStartup(MAKEWORD(1, 1), &data);
}

void NetCleanup() { ::WSACleanup(); }

bool RegisterNetWindowClass(void* instance, NetWindowProc proc) {
  // Set before the class exists, so the first window created already finds its procedure.
  gProc = proc;
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = 0;
  wc.lpfnWndProc = EngineWindowProc;
  wc.hInstance = Instance(instance);
  wc.lpszClassName = kClassName;
  return ::RegisterClassA(&wc) != 0;
}

// Windows refuses this while a window of the class still exists, so the windows have to be
// destroyed first.
void UnregisterNetWindowClass(void* instance) { ::UnregisterClassA(kClassName, Instance(instance)); }

// A top-level window that is never shown; where no desktop exists (a
// service, Wine without a display) a message-only window does the same job.
static HWND MakeHiddenWindow(const char* className, HINSTANCE instance) {
  // The style lacks WS_VISIBLE, which is what keeps the window hidden.
  HWND window = ::CreateWindowExA(0, className, "", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    window = ::CreateWindowExA(0, className, "", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, HWND_MESSAGE, nullptr, instance, nullptr);
  }
  return window;
}

NetWindow CreateNetWindow(void* instance) { return MakeHiddenWindow(kClassName, Instance(instance)); }

// Has to run on the thread that created the window; Windows refuses it from another one.
void DestroyNetWindow(NetWindow window) { ::DestroyWindow(static_cast<HWND>(window)); }

// Starting again with the same window and id replaces the running timer. Without a callback the
// ticks arrive as WM_TIMER in EngineWindowProc.
void StartNetTimer(NetWindow window, unsigned periodMs) {
  ::SetTimer(static_cast<HWND>(window), kTimerId, periodMs > kMaxTimerPeriodMs ? kMaxTimerPeriodMs : periodMs,
             nullptr);
}

// A WM_TIMER already in the queue is not withdrawn, so one more tick may still arrive after this.
void StopNetTimer(NetWindow window) { ::KillTimer(static_cast<HWND>(window), kTimerId); }

namespace {

// Takes a message for any window of the calling thread, host windows included, and returns false
// at once when the queue is empty.
bool DispatchOne() {
  MSG msg;
  if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
  return true;
}

}  // namespace

void PumpNetMessages(unsigned maxWaitMs) {
  // The queue has to be tried first: MsgWaitForMultipleObjects wakes for new input only, and would
  // sleep through a message that an earlier peek had already noticed. At most one message is
  // dispatched per call.
  if (DispatchOne()) return;
  // Wakes as soon as a message arrives rather than sleeping blind.
  if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, maxWaitMs, QS_ALLINPUT) == WAIT_OBJECT_0) {
    DispatchOne();
  }
}

void DiscardSocketMessages(NetWindow window, unsigned message) {
  MSG msg;
  // The equal lower and upper bounds pick out this one message and leave the window's others
  // queued in order. Notices already posted stay in the queue even after WSAAsyncSelect has been
  // told to stop sending them.
  while (::PeekMessageA(&msg, static_cast<HWND>(window), message, message, PM_REMOVE)) {
  }
}

NetWindow CreateHostWindow(HostMessageHandler handler, void* context) {
  // The class is registered once and kept. A failed registration leaves this false, so the next
  // call tries again.
  static bool registered = false;
  HINSTANCE instance = OwnModule();
  if (!registered) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kHostClassName;
    registered = ::RegisterClassA(&wc) != 0;
  }
  HWND window = MakeHiddenWindow(kHostClassName, instance);
  if (window == nullptr) return nullptr;
  // Allocated only once the window exists, so a failed creation has nothing to release.
  auto* data = new HostWindowData{handler, context};
  ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  return window;
}

void DestroyHostWindow(NetWindow window) {
  HWND w = static_cast<HWND>(window);
  // The pointer is fetched first because the handle is no longer valid after DestroyWindow. The
  // data is deleted last because HostWindowProc still runs, and reads the slot, while the window
  // is being destroyed.
  auto* data = reinterpret_cast<HostWindowData*>(::GetWindowLongPtrA(w, GWLP_USERDATA));
  ::DestroyWindow(w);
  delete data;
}

// Returns without waiting and may be called from another thread; the message is handled when the
// window's own thread pumps it. For a host window the number must be WM_USER or above to reach the
// handler.
bool PostNetMessage(NetWindow window, unsigned message, uintptr_t wParam, long lParam) {
  return ::PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != 0;
}

// ---- asynchronous sockets -------------------------------------------------

SocketHandle OpenTcpSocket(int family) {
  SOCKET s = ::socket(win32_net::SystemFamily(family), SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

int SelectSocketEvents(SocketHandle sock, NetWindow window, unsigned message, long events) {
  // Also makes the socket non-blocking, and replaces any earlier choice of events for it. Passing
  // 0 events stops the notices but leaves the socket non-blocking.
  if (::WSAAsyncSelect(Sock(sock), static_cast<HWND>(window), message, events) != 0) {
    return ::WSAGetLastError();
  }
  return 0;
}

int ConnectSocket(SocketHandle sock, const NetAddress& address, int port) {
  // Refused without trying to connect. The error is also stored, so LastNetError agrees with the
  // returned code.
  if (IsNoPeer(address)) {
    ::WSASetLastError(kErrAddressNotAvailable);
    return kErrAddressNotAvailable;
  }
  char sa[win32_net::kSocketAddressRoom];
  const int size = win32_net::ToSocketAddress(address, port, sa);
  if (::connect(Sock(sock), reinterpret_cast<const struct sockaddr*>(sa), size) == 0) return 0;
  // On a non-blocking socket WSAEWOULDBLOCK is the usual result and means that the connection is
  // under way; the outcome follows as an FD_CONNECT notice.
  return ::WSAGetLastError();
}

long SendBytes(SocketHandle sock, const char* bytes, long length) {
  int n = ::send(Sock(sock), bytes, static_cast<int>(length), 0);
  // The count may be less than length on a non-blocking socket, and the caller has to send the
  // rest.
  return n == SOCKET_ERROR ? -1 : n;
}

// WinSock 1.1 has no call that sends from a file (TransmitFile is in
// mswsock, beyond what the library imports).
long SendFromFile(SocketHandle, intptr_t, long) { return kCannotSendFromFile; }

void SendUnpaced(SocketHandle) {}

long ReceiveBytes(SocketHandle sock, char* buffer, long size, bool peek) {
  int n = ::recv(Sock(sock), buffer, static_cast<int>(size), peek ? MSG_PEEK : 0);
  // A result of 0 for a non-zero size means that the peer has closed its side. With peek the bytes
  // stay queued and the next call returns them again.
  return n == SOCKET_ERROR ? -1 : n;
}

int LastNetError() { return ::WSAGetLastError(); }

void ShutdownSocket(SocketHandle sock, int how) { ::shutdown(Sock(sock), how); }

void CloseSocket(SocketHandle sock) {
  if (sock != kInvalidSocket) ::closesocket(Sock(sock));
}

bool LocalNetAddress(SocketHandle sock, NetAddress* address) {
  char sa[win32_net::kSocketAddressRoom];
  // Holds the room on the way in and the length actually written on the way out.
  int n = sizeof sa;
  return ::getsockname(Sock(sock), reinterpret_cast<sockaddr*>(sa), &n) == 0 &&
         win32_net::FromSocketAddress(sa, n, address);
}

bool LocalAddress(SocketHandle sock, uint32_t* address) {
  NetAddress local;
  // An IPv6 socket has no address to give in 32 bits, so it yields false and leaves *address
  // untouched.
  if (!LocalNetAddress(sock, &local) || local.family != kFamilyIpv4) return false;
  *address = Ipv4Of(local);
  return true;
}

int SetUrgentInline(SocketHandle sock) {
  BOOL on = TRUE;
  // Urgent data is then delivered in its place in the ordinary stream, where recv without MSG_OOB
  // returns it.
  if (::setsockopt(Sock(sock), SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
    return ::WSAGetLastError();
  }
  return 0;
}

SocketHandle AcceptWaiting(SocketHandle listener, NetAddress* peer) {
  char sa[win32_net::kSocketAddressRoom];
  std::memset(sa, 0, sizeof sa);
  int n = sizeof sa;
  // The new socket inherits the listener's WSAAsyncSelect setting, so its events go to the same
  // window and message until SelectSocketEvents is called for it.
  SOCKET s = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(sa), &n);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  win32_net::FromSocketAddress(sa, n, peer);
  return static_cast<SocketHandle>(s);
}

uint32_t ParseDottedAddress(const char* text) { return ::inet_addr(text); }
uint16_t HostToNetShort(uint16_t value) { return ::htons(value); }

#if defined(_WIN64)
// 64-bit WinSock has no blocking hooks, nor WSAIsBlocking and
// WSACancelBlockingCall: a blocking call there never runs the message loop,
// so no timer or host message reaches the engine while one is under way and
// there is never one to cancel. Waits end as on 32 bits, by the time-out
// timer's message setting the abort state in the engine's own loop.
bool NetIsBlocking() { return false; }
void NetCancelBlockingCall() {}
#else
bool NetIsBlocking() { return ::WSAIsBlocking() != 0; }
// The blocking call under way then fails with WSAEINTR.
void NetCancelBlockingCall() { ::WSACancelBlockingCall(); }
#endif

// ---- plain blocking sockets -------------------------------------------------

static SocketHandle Listen(const NetAddress& address, int* port, int backlog) {
  SOCKET s = ::socket(win32_net::SystemFamily(address.family), SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  char sa[win32_net::kSocketAddressRoom];
  const int size = win32_net::ToSocketAddress(address, *port, sa);
  // The buffer is used twice, first for the address to bind and then for the one really bound, so
  // the full room is given here and not the size of the first.
  int n = sizeof sa;
  NetAddress bound;
  // The order is fixed: getsockname knows the port only after bind. With *port 0 the system picks
  // a free one, say 49731, and that number is written back to *port.
  if (::bind(s, reinterpret_cast<sockaddr*>(sa), size) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(sa), &n) != 0 ||
      !win32_net::FromSocketAddress(sa, n, &bound, port)) {
    // closesocket may overwrite the last error, so it is saved and put back for the caller.
    int error = ::WSAGetLastError();
    ::closesocket(s);
    ::WSASetLastError(error);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

// Unlike ListenOn, this takes *port as the port wanted, so it has to be set before the call, to 0
// for any free one.
SocketHandle ListenLoopback(int* port, int backlog, int family) {
  return Listen(LoopbackNetAddress(family), port, backlog);
}

SocketHandle ListenOn(const NetAddress& address, int* port, int backlog) {
  *port = 0;
  return Listen(address, port, backlog);
}

SocketHandle AcceptSocket(SocketHandle listener, int timeoutMs) {
  int rc = WaitReadable(listener, timeoutMs);
  if (rc <= 0) {
    // A wait that runs out is no error to select, so the code is set here; otherwise the caller
    // would read a stale one.
    if (rc == 0) ::WSASetLastError(kErrTimedOut);
    return kInvalidSocket;
  }
  SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

SocketHandle ConnectBlocking(const char* text, int port) {
  // The text has to be an address, not a host name, since nothing is looked up here.
  const NetAddress address = LiteralNetAddress(text);
  SOCKET s = ::socket(win32_net::SystemFamily(address.family), SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  char sa[win32_net::kSocketAddressRoom];
  const int size = win32_net::ToSocketAddress(address, port, sa);
  if (::connect(s, reinterpret_cast<sockaddr*>(sa), size) != 0) {
    int error = ::WSAGetLastError();
    ::closesocket(s);
    ::WSASetLastError(error);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

static int WaitFor(SocketHandle sock, bool write, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Sock(sock), &set);
  timeval tv;
  // 2500 ms becomes 2 s and 500000 microseconds. A timeout of 0 only polls, and a negative one
  // waits without limit because select then gets no timeval at all.
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  // The first argument is ignored by WinSock.
  int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr,
                    timeoutMs < 0 ? nullptr : &tv);
  if (rc == SOCKET_ERROR) return -1;
  return rc > 0 ? 1 : 0;
}

int WaitReadable(SocketHandle sock, int timeoutMs) { return WaitFor(sock, false, timeoutMs); }
int WaitWritable(SocketHandle sock, int timeoutMs) { return WaitFor(sock, true, timeoutMs); }

bool SetNonBlocking(SocketHandle sock, bool on) {
  u_long value = on ? 1 : 0;
  // Turning blocking back on fails while WSAAsyncSelect is active for the socket; its events have
  // to be set to 0 first.
  return ::ioctlsocket(Sock(sock), FIONBIO, &value) == 0;
}

void SetNoDelay(SocketHandle sock, bool on) {
  // TRUE switches off Nagle's algorithm, so small writes go out at once instead of waiting to be
  // joined with later ones.
  BOOL value = on ? TRUE : FALSE;
  ::setsockopt(Sock(sock), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
               sizeof value);
}

void ResetSocket(SocketHandle sock) {
  linger l;
  // Lingering for zero seconds makes closesocket reset the connection and drop unsent data, so it
  // has to be set before the close. The handle is gone afterwards and must not go to CloseSocket
  // as well.
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(Sock(sock), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  ::closesocket(Sock(sock));
}

}  // namespace platform
