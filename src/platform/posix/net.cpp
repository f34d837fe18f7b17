// Sockets and the engine's message loop on POSIX. A "window" is a record
// owned by one thread; each thread has a message queue. When the queue is
// empty the pump polls the sockets selected for its windows and turns what
// poll() reports into the socket messages WinSock would post (read, write,
// connect, close), and fires the windows' timers. Name lookups run on a
// thread of their own and post their reply, so they honour the time-out.
#include "platform/net.h"
#include "platform/net_address.h"
#include "platform/posix/net_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using posix_net::NetErrorFromErrno;
using posix_net::NetErrorFromLookup;
using posix_net::NowMs;
using posix_net::SetError;

int Fd(SocketHandle sock) { return static_cast<int>(sock); }

// Packs two 16-bit halves, event or size low and error high: low 8 with error 5 gives 0x50008.
// Higher bits of either are cut off.
long MakeParam(long low, int error) {
  return static_cast<long>((static_cast<unsigned long>(error & 0xFFFF) << 16) |
                           (static_cast<unsigned long>(low) & 0xFFFF));
}

struct ThreadQueue;
struct Window;

// One name or address query, shared by the thread that runs it and the queue that waits for it.
// The running thread holds its own reference, so a cancelled query stays valid until that thread
// ends.
struct Lookup {
  std::shared_ptr<ThreadQueue> owner;
  Window* window = nullptr;
  unsigned message = 0;
  // The caller's memory, written only by Dispatch on the owner thread. It must hold a whole
  // LookupReply and last until the reply is dispatched or the lookup cancelled.
  char* buffer = nullptr;
  bool reverse = false;
  std::string name;
  NetAddress address;
  // Filled by the lookup thread, read by the owner after the reply arrives.
  int error = 0;
  LookupReply reply{};
};

// lookup is set only on lookup replies and keeps the result alive until Dispatch has copied it. A
// null window marks a message for the thread itself.
struct Message {
  Window* window;
  unsigned message;
  uintptr_t wParam;
  long lParam;
  std::shared_ptr<Lookup> lookup;
};

// Idle and Done sockets are left out of the poll. ConnectSocket moves a selected socket on to
// Connecting or Connected; Done follows a close, a failed connect or a bad descriptor.
enum class SocketState { Idle, Listening, Connecting, Connected, Done };

struct Selection {
  Window* window;
  unsigned message;
  long events;
  SocketState state;
  bool readArmed;   // a read (or accept) event may be posted (re-armed by
                    // every receive or accept)
  bool writeArmed;  // a write event may be posted (armed by a send that would block)
};

// Lives on one thread's queue. Its fields carry no lock, so only the owner thread may change or
// destroy it; proc goes before handler when both are set.
struct Window {
  std::shared_ptr<ThreadQueue> owner;
  NetWindowProc proc = nullptr;
  HostMessageHandler handler = nullptr;
  void* context = nullptr;
  bool timerOn = false;
  uint64_t period = 0;
  // A point on the NowMs clock, in milliseconds; it means something only while timerOn is set.
  uint64_t due = 0;
};

// Other threads touch only inbox (under inboxLock) and the write end of wake. Everything below the
// lock's part is used by the owner thread without locking.
struct ThreadQueue {
  ThreadQueue() {
    // Both ends must not block: the drain in PollOnce reads until nothing is left, and a poster
    // must not hang on a full pipe. With no pipe, posts still arrive, but only when the pump next
    // takes the inbox.
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
  }
  ~ThreadQueue() {
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }
  // Posted from any thread.
  std::mutex inboxLock;
  std::vector<Message> inbox;
  int wake[2];
  // The owner thread's own.
  std::deque<Message> queue;
  std::vector<Window*> windows;
  std::map<int, Selection> selections;
  std::map<Lookup*, std::shared_ptr<Lookup>> lookups;
  std::vector<struct pollfd> pollSet;  // kept between polls to save allocations
};

// Shared rather than owned outright, because windows, running lookups and posters hold the queue
// too and may outlast the thread.
thread_local std::shared_ptr<ThreadQueue> tQueue;

ThreadQueue& CurrentQueue() {
  if (!tQueue) tQueue = std::make_shared<ThreadQueue>();
  return *tQueue;
}

// Every live window, so a post from any thread finds its owner.
std::mutex gWindowsLock;
std::set<Window*> gWindows;
// Copied into each window by CreateNetWindow, so a later change affects new windows only.
NetWindowProc gProc = nullptr;

// The message goes in before the wake byte; the other way round the owner could drain the byte,
// find an empty inbox and go back to sleep. A failed write on a full pipe loses nothing, since a
// full pipe already wakes the poll.
void Post(const std::shared_ptr<ThreadQueue>& owner, Message message) {
  {
    std::lock_guard<std::mutex> hold(owner->inboxLock);
    owner->inbox.push_back(std::move(message));
  }
  if (owner->wake[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(owner->wake[1], &byte, 1);
    (void)ignored;
  }
}

// Moves posted messages behind those already queued, keeping the order in which they were posted.
void TakeInbox(ThreadQueue& q) {
  std::lock_guard<std::mutex> hold(q.inboxLock);
  for (auto& m : q.inbox) q.queue.push_back(std::move(m));
  q.inbox.clear();
}

void Dispatch(ThreadQueue& q, Message m) {
  // The pointer is compared, not followed, so a message for a window already deleted is dropped
  // here. Messages with a null window end here as well.
  if (std::find(q.windows.begin(), q.windows.end(), m.window) == q.windows.end()) return;
  if (m.lookup) {
    auto pending = q.lookups.find(m.lookup.get());
    if (pending == q.lookups.end()) return;  // cancelled
    // Taken off the list before the callback runs, so the reply counts as finished if the callback
    // cancels it or starts another lookup. For a cancelled one the return above leaves the
    // caller's buffer untouched.
    q.lookups.erase(pending);
    std::memcpy(m.lookup->buffer, &m.lookup->reply, sizeof m.lookup->reply);
  }
  Window* w = m.window;
  if (w->proc != nullptr) {
    // The callback may destroy its own window, so w must not be used after this call.
    w->proc(w, m.message, m.wParam, m.lParam);
  } else if (w->handler != nullptr) {
    w->handler(w->context, m.message, m.wParam, m.lParam);
  }
}

bool DispatchFront(ThreadQueue& q) {
  if (q.queue.empty()) return false;
  // Moved out and popped first, because the callback may pump again, post, or delete its window,
  // all of which change the queue.
  Message m = std::move(q.queue.front());
  q.queue.pop_front();
  Dispatch(q, std::move(m));
  return true;
}

// Runs on the owner thread and so goes straight to queue, without lock or wake byte. An event the
// window did not select is dropped, though the callers' state changes stand.
void QueueSocketEvent(ThreadQueue& q, int fd, const Selection& s, long event, int error) {
  if ((s.events & event) == 0) return;
  q.queue.push_back(Message{s.window, s.message, static_cast<uintptr_t>(fd), MakeParam(event, error), nullptr});
}

// Reading SO_ERROR also clears it, so the value must be used at once; a second call would give 0.
int SocketError(int fd) {
  int error = 0;
  socklen_t n = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0) return errno;
  return error;
}

// What poll() said about one selected socket, as WinSock would post it.
void TranslatePoll(ThreadQueue& q, int fd, Selection& s, short revents) {
  // The descriptor is no longer open. Left in the poll set it would make every poll return
  // immediately.
  if (revents & POLLNVAL) {
    s.state = SocketState::Done;
    return;
  }
  if (s.state == SocketState::Listening) {
    // One event per accept: AcceptWaiting sets the flag again, and until then the listener is not
    // polled.
    if (s.readArmed && (revents & POLLIN)) {
      s.readArmed = false;
      QueueSocketEvent(q, fd, s, kEventAccept, 0);
    }
    return;
  }
  if (s.state == SocketState::Connecting) {
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
    // A non-blocking connect reports its end as writable whether it worked or failed; only the
    // socket's error tells which.
    int error = SocketError(fd);
    if (error == 0) {
      s.state = SocketState::Connected;
      s.readArmed = true;
      s.writeArmed = true;  // WinSock says "ready to write" once connected
    } else {
      s.state = SocketState::Done;
    }
    QueueSocketEvent(q, fd, s, kEventConnect, error ? NetErrorFromErrno(error, false) : 0);
    return;
  }
  if (s.state != SocketState::Connected) return;
  bool ended = (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  if (s.readArmed && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) {
    // Without a sign of the end, POLLIN alone is taken as data. Otherwise the unread bytes are
    // counted: if the peer sends 100 and closes, the first poll gives a read event; after a
    // receive of 40 the next still finds 60; once those are read the count is 0 and the close goes
    // out.
    int pending = 1;
    if (ended && ::ioctl(fd, FIONREAD, &pending) != 0) pending = 0;
    if (pending > 0) {
      s.readArmed = false;
      QueueSocketEvent(q, fd, s, kEventRead, 0);
    } else {
      // The close comes once every byte has been read.
      int error = SocketError(fd);
      // Done takes the socket out of later polls, so the close is reported once.
      s.state = SocketState::Done;
      QueueSocketEvent(q, fd, s, kEventClose, error ? NetErrorFromErrno(error, false) : 0);
      return;
    }
  }
  // After this the socket is not polled for writing until a send would block. An idle connection
  // is nearly always writable and would otherwise wake the pump without end.
  if (s.writeArmed && (revents & POLLOUT)) {
    s.writeArmed = false;
    QueueSocketEvent(q, fd, s, kEventWrite, 0);
  }
}

// Only fills the queue and calls no callback, so selections cannot change while the results are
// walked.
void PollOnce(ThreadQueue& q, int timeoutMs) {
  std::vector<struct pollfd>& fds = q.pollSet;
  fds.clear();
  if (q.wake[0] >= 0) fds.push_back({q.wake[0], POLLIN, 0});
  for (auto& entry : q.selections) {
    const Selection& s = entry.second;
    short events = 0;
    if (s.state == SocketState::Listening) {
      if (s.readArmed && (s.events & kEventAccept)) events = POLLIN;
    } else if (s.state == SocketState::Connecting) {
      events = POLLOUT;
    } else if (s.state == SocketState::Connected) {
      // The close is found on the reading side, so a window that selected only kEventClose needs
      // these flags too.
      if (s.readArmed && (s.events & (kEventRead | kEventClose))) events |= POLLIN | POLLRDHUP;
      if (s.writeArmed && (s.events & kEventWrite)) events |= POLLOUT;
    }
    // Sockets with nothing to wait for are left out altogether: poll reports hang-ups and errors
    // even for an empty event mask and would return at once.
    if (events != 0) fds.push_back({entry.first, events, 0});
  }
  int n = ::poll(fds.data(), fds.size(), timeoutMs);
  // A time-out and a signal both end the wait early with nothing queued; the pump's caller simply
  // comes round again.
  if (n <= 0) return;
  for (const auto& p : fds) {
    if (p.revents == 0) continue;
    if (p.fd == q.wake[0]) {
      char drain[64];
      // Emptied before the inbox is taken. A message posted in between then costs at most one
      // needless wake, while the reverse order could swallow the byte of a message still in the
      // inbox.
      while (::read(q.wake[0], drain, sizeof drain) > 0) {
      }
      TakeInbox(q);
      continue;
    }
    auto it = q.selections.find(p.fd);
    if (it != q.selections.end()) TranslatePoll(q, p.fd, it->second, p.revents);
  }
}

// Sees only the calling thread's selections, so a send, receive or accept re-arms events only on
// the thread that selected the socket. The pointer holds until that entry is erased.
Selection* FindSelection(int fd) {
  if (!tQueue) return nullptr;
  auto it = tQueue->selections.find(fd);
  return it == tQueue->selections.end() ? nullptr : &it->second;
}

// Runs on its own detached thread and writes only to the Lookup. The owner reads the result after
// Post, whose lock orders the two accesses.
void RunLookup(std::shared_ptr<Lookup> lookup) {
  LookupReply& reply = lookup->reply;
  if (lookup->reverse) {
    struct sockaddr_storage sa;
    socklen_t size = posix_net::ToSockaddr(lookup->address, 0, &sa);
    // NI_NAMEREQD makes an address without a name an error, instead of returning its digits as the
    // name.
    int rc = ::getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), size, reply.name,
                           sizeof reply.name, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) {
      lookup->error = NetErrorFromLookup(rc);
      reply.name[0] = '\0';
    } else {
      AddLookupAddress(&reply, lookup->address);
    }
  } else {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // With one socket type given, the resolver does not list the same address again for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* result = nullptr;
    int rc = ::getaddrinfo(lookup->name.c_str(), nullptr, &hints, &result);
    if (rc == 0) {
      // In the resolver's order (RFC 6724 and gai.conf).
      for (const struct addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        NetAddress address;
        // Addresses that FromSockaddr cannot convert are skipped; a false from AddLookupAddress
        // ends the loop and keeps what was added.
        if (posix_net::FromSockaddr(ai->ai_addr, ai->ai_addrlen, &address) && !AddLookupAddress(&reply, address)) break;
      }
    }
    // The resolver may succeed and still leave no usable address, which is reported as kErrNoData.
    if (rc != 0 || reply.count == 0) {
      lookup->error = rc != 0 ? NetErrorFromLookup(rc) : kErrNoData;
    } else {
      const char* name = result->ai_canonname ? result->ai_canonname : lookup->name.c_str();
      std::snprintf(reply.name, sizeof reply.name, "%s", name);
    }
    if (result != nullptr) ::freeaddrinfo(result);
  }
  // wParam equals the handle that StartLookup returned, so the receiver can tell its lookups
  // apart. The low half of lParam is the reply's size, or 0 on an error.
  Message m{lookup->window, lookup->message, reinterpret_cast<uintptr_t>(lookup.get()),
            MakeParam(lookup->error ? 0 : static_cast<long>(sizeof reply), lookup->error), lookup};
  std::shared_ptr<ThreadQueue> owner = lookup->owner;
  Post(owner, std::move(m));
}

// The window must belong to the calling thread, since the reply is checked against that thread's
// queue. Null means nothing was started and no message will come.
LookupHandle StartLookup(std::shared_ptr<Lookup> lookup, NetWindow window, unsigned message,
                         char* buffer) {
  Window* w = static_cast<Window*>(window);
  ThreadQueue& q = CurrentQueue();
  if (w == nullptr || buffer == nullptr ||
      std::find(q.windows.begin(), q.windows.end(), w) == q.windows.end()) {
    return nullptr;
  }
  lookup->owner = tQueue;
  lookup->window = w;
  lookup->message = message;
  lookup->buffer = buffer;
  try {
    std::thread(RunLookup, lookup).detach();
  } catch (...) {
    return nullptr;
  }
  // Entering it after the thread has started is early enough: a quick reply waits in the inbox
  // until this same thread pumps. A failed start leaves no entry behind.
  q.lookups[lookup.get()] = lookup;
  return lookup.get();
}

// Binds the window to the calling thread for life; its callbacks run only when that thread pumps.
Window* NewWindow() {
  CurrentQueue();
  auto* w = new Window;
  w->owner = tQueue;
  tQueue->windows.push_back(w);
  std::lock_guard<std::mutex> hold(gWindowsLock);
  gWindows.insert(w);
  return w;
}

// Call it on the window's own thread, as the queue's lists are changed without a lock.
void DeleteWindow(Window* w) {
  if (w == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(gWindowsLock);
    // Leaving the registry first stops new posts. A pointer not found there is never followed,
    // which covers a second destroy.
    if (gWindows.erase(w) == 0) return;
  }
  ThreadQueue& q = *w->owner;
  q.windows.erase(std::remove(q.windows.begin(), q.windows.end(), w), q.windows.end());
  // Messages still in the inbox are not searched for; Dispatch drops them because the window is
  // off the list.
  q.queue.erase(std::remove_if(q.queue.begin(), q.queue.end(),
                               [w](const Message& m) { return m.window == w; }),
                q.queue.end());
  // Only the selections go: the sockets stay open and remain the caller's to close. Erasing the
  // lookups below cancels them, while their threads run on to the end.
  for (auto it = q.selections.begin(); it != q.selections.end();) {
    it = it->second.window == w ? q.selections.erase(it) : std::next(it);
  }
  for (auto it = q.lookups.begin(); it != q.lookups.end();) {
    it = it->second->window == w ? q.lookups.erase(it) : std::next(it);
  }
  delete w;
}

}  // namespace

// ---- start-up, window class, windows ------------------------------------

int NetStartup() { return 0; }
void NetCleanup() {}

bool RegisterNetWindowClass(void* instance, NetWindowProc proc) {
  gProc = proc;
  return proc != nullptr;
}

void UnregisterNetWindowClass(void* instance) { gProc = nullptr; }

NetWindow CreateNetWindow(void* instance) {
  // RegisterNetWindowClass must come first; host windows bring their own handler and do not need
  // it.
  if (gProc == nullptr) return nullptr;
  Window* w = NewWindow();
  w->proc = gProc;
  return w;
}

void DestroyNetWindow(NetWindow window) { DeleteWindow(static_cast<Window*>(window)); }

NetWindow CreateHostWindow(HostMessageHandler handler, void* context) {
  Window* w = NewWindow();
  w->handler = handler;
  w->context = context;
  return w;
}

void DestroyHostWindow(NetWindow window) { DeleteWindow(static_cast<Window*>(window)); }

bool PostNetMessage(NetWindow window, unsigned message, uintptr_t wParam, long lParam) {
  Window* w = static_cast<Window*>(window);
  // Dispatch discards this message, but posting it still ends a pump's wait.
  if (w == nullptr) {  // a message for the thread itself, which no window handles
    CurrentQueue();
    Post(tQueue, Message{nullptr, message, wParam, lParam, nullptr});
    return true;
  }
  // Taking a reference under the lock keeps the queue alive once the lock is released, even if the
  // window is destroyed meanwhile.
  std::shared_ptr<ThreadQueue> owner;
  {
    std::lock_guard<std::mutex> hold(gWindowsLock);
    if (gWindows.count(w) == 0) return false;
    owner = w->owner;
  }
  Post(owner, Message{w, message, wParam, lParam, nullptr});
  return true;
}

void StartNetTimer(NetWindow window, unsigned periodMs) {
  Window* w = static_cast<Window*>(window);
  if (w == nullptr) return;
  // As on Windows, a period below 10 ms is taken as 10 ms, one beyond the
  // longest as the longest.
  w->period = periodMs < 10 ? 10 : periodMs > kMaxTimerPeriodMs ? kMaxTimerPeriodMs : periodMs;
  // Starting a running timer again restarts its period from now.
  w->due = NowMs() + w->period;
  w->timerOn = true;
}

void StopNetTimer(NetWindow window) {
  Window* w = static_cast<Window*>(window);
  if (w != nullptr) w->timerOn = false;
}

// Delivers at most one message per call: first a queued one, then a due timer, then whatever the
// poll brings. Callers must loop; with maxWaitMs 0 the sockets are checked without waiting.
void PumpNetMessages(unsigned maxWaitMs) {
  ThreadQueue& q = CurrentQueue();
  TakeInbox(q);
  if (DispatchFront(q)) return;
  // Timer messages come only when nothing else is queued, as on Windows.
  uint64_t now = NowMs();
  uint64_t wait = maxWaitMs;
  for (Window* w : q.windows) {
    if (!w->timerOn) continue;
    if (w->due <= now) {
      // Counted from now, so missed ticks are not made up: period 100, due at 1000 and pumped at
      // 1350 gives one message and the next at 1450.
      w->due = now + w->period;
      Dispatch(q, Message{w, kTimerMessage, kTimerId, 0, nullptr});
      // Leaving the loop here is required, as the callback may have changed q.windows.
      return;
    }
    // Here due is later than now, so the difference cannot wrap. A wait of 500 with a timer due in
    // 120 becomes 120.
    wait = std::min(wait, w->due - now);
  }
  PollOnce(q, static_cast<int>(wait));
  DispatchFront(q);
}

void DiscardSocketMessages(NetWindow window, unsigned message) {
  if (!tQueue) return;
  Window* w = static_cast<Window*>(window);
  // Fetched first so that messages still in the inbox are discarded as well. The match is by
  // window and message number, whichever socket they came from.
  TakeInbox(*tQueue);
  auto& queue = tQueue->queue;
  queue.erase(std::remove_if(queue.begin(), queue.end(),
                             [w, message](const Message& m) {
                               return m.window == w && m.message == message;
                             }),
              queue.end());
}

// ---- asynchronous sockets -------------------------------------------------

SocketHandle OpenTcpSocket(int family) {
  // The socket starts out blocking; SelectSocketEvents switches it over.
  int fd = ::socket(posix_net::SystemFamily(family), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(NetErrorFromErrno(errno, false));
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(fd);
}

int SelectSocketEvents(SocketHandle sock, NetWindow window, unsigned message, long events) {
  int fd = Fd(sock);
  Window* w = static_cast<Window*>(window);
  if (fd < 0) return SetError(kErrBadSocket);
  ThreadQueue& q = CurrentQueue();
  if (w == nullptr || std::find(q.windows.begin(), q.windows.end(), w) == q.windows.end()) {
    return SetError(kErrInvalid);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return SetError(NetErrorFromErrno(errno, false));
  }
  // The state is asked of the kernel, since the socket may have been connected, accepted or set
  // listening before. One that is neither stays Idle until ConnectSocket.
  Selection s{w, message, events, SocketState::Idle, false, false};
  struct sockaddr_storage peer;
  socklen_t n = sizeof peer;
  int listening = 0;
  socklen_t size = sizeof listening;
  if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &n) == 0) {
    s.state = SocketState::Connected;
    s.readArmed = true;
    s.writeArmed = true;
  } else if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
    s.state = SocketState::Listening;
    s.readArmed = true;
  }
  // Replaces any earlier selection of this socket, so one window gets its events, and the armed
  // flags start afresh.
  q.selections[fd] = s;
  return 0;
}

int ConnectSocket(SocketHandle sock, const NetAddress& address, int port) {
  int fd = Fd(sock);
  if (fd < 0) return SetError(kErrBadSocket);
  if (IsNoPeer(address)) return SetError(kErrAddressNotAvailable);
  struct sockaddr_storage sa;
  socklen_t size = posix_net::ToSockaddr(address, port, &sa);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), size);
  } while (rc != 0 && errno == EINTR);
  Selection* s = FindSelection(fd);
  // A connect can finish at once; the event is queued all the same, so the window sees
  // kEventConnect on either path.
  if (rc == 0) {
    if (s != nullptr) {
      s->state = SocketState::Connected;
      s->readArmed = true;
      s->writeArmed = true;
      QueueSocketEvent(*tQueue, fd, *s, kEventConnect, 0);
    }
    return 0;
  }
  int error = NetErrorFromErrno(errno, true);
  // The connect goes on in the background; this state makes PollOnce wait for its end.
  if (error == kErrWouldBlock && s != nullptr) s->state = SocketState::Connecting;
  return SetError(error);
}

// May take fewer bytes than asked and returns that count: of 8000 it may accept 3000. A short send
// does not arm the write event; only a further call that would block does, so callers send until
// then.
long SendBytes(SocketHandle sock, const char* bytes, long length) {
  int fd = Fd(sock);
  if (fd < 0) return SetError(kErrBadSocket), -1;
  ssize_t n;
  do {
    n = ::send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<long>(n);
  SetError(NetErrorFromErrno(errno, false));
  if (LastNetError() == kErrWouldBlock) {
    if (Selection* s = FindSelection(fd)) s->writeArmed = true;
  }
  return -1;
}

long SendFromFile(SocketHandle sock, intptr_t file, long length) {
  int fd = Fd(sock);
  if (fd < 0) return SetError(kErrBadSocket), -1;
  // sendfile has no MSG_NOSIGNAL: SIGPIPE is held back for this thread
  // and one it raised is taken away before the mask is restored.
  sigset_t pipe, old, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Noted before blocking, so a SIGPIPE that was already pending is left for its own receiver.
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  ssize_t n;
  do {
    // The null offset makes sendfile read from the file's current position and move it on by the
    // bytes sent, so repeated calls continue where the last stopped.
    n = ::sendfile(fd, static_cast<int>(file), nullptr, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  // Kept now because the signal calls below may overwrite errno.
  const int error = errno;
  if (n < 0 && error == EPIPE && !wasPending) {
    const struct timespec none = {0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (n >= 0) return static_cast<long>(n);
  // This pair of file and socket does not support sendfile. No net error is set; the distinct
  // result lets the caller send another way.
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return kCannotSendFromFile;
  SetError(NetErrorFromErrno(error, false));
  if (LastNetError() == kErrWouldBlock) {
    if (Selection* s = FindSelection(fd)) s->writeArmed = true;
  }
  return -1;
}

void SendUnpaced(SocketHandle sock) {
  // The result is not checked: where the system refuses the name, the socket keeps its present
  // congestion control.
  static const char kReno[] = "reno";
  ::setsockopt(Fd(sock), IPPROTO_TCP, TCP_CONGESTION, kReno, sizeof kReno - 1);
}

long ReceiveBytes(SocketHandle sock, char* buffer, long size, bool peek) {
  int fd = Fd(sock);
  if (fd < 0) return SetError(kErrBadSocket), -1;
  // Every receive lets the next read event come, as in WinSock.
  if (Selection* s = FindSelection(fd)) s->readArmed = true;
  ssize_t n;
  do {
    // A peek re-arms too, and as its bytes stay unread, the next poll reports them again. A result
    // of 0 for a non-empty buffer means the peer has finished sending.
    n = ::recv(fd, buffer, static_cast<size_t>(size), peek ? MSG_PEEK : 0);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return static_cast<long>(n);
  SetError(NetErrorFromErrno(errno, false));
  return -1;
}

void ShutdownSocket(SocketHandle sock, int how) {
  if (Fd(sock) < 0) return;
  ::shutdown(Fd(sock), how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR);
}

void CloseSocket(SocketHandle sock) {
  int fd = Fd(sock);
  if (fd < 0) return;
  // Must go before the close: the kernel reuses descriptor numbers, and a new socket with this
  // number would inherit the old state. Messages already queued remain.
  if (tQueue) tQueue->selections.erase(fd);
  ::close(fd);
}

bool LocalNetAddress(SocketHandle sock, NetAddress* address) {
  struct sockaddr_storage sa;
  socklen_t n = sizeof sa;
  return Fd(sock) >= 0 && ::getsockname(Fd(sock), reinterpret_cast<struct sockaddr*>(&sa), &n) == 0 &&
         posix_net::FromSockaddr(reinterpret_cast<struct sockaddr*>(&sa), n, address);
}

bool LocalAddress(SocketHandle sock, uint32_t* address) {
  NetAddress local;
  // Any family but IPv4 gives false and leaves *address untouched.
  if (!LocalNetAddress(sock, &local) || local.family != kFamilyIpv4) return false;
  *address = Ipv4Of(local);
  return true;
}

// The urgent byte then arrives in the normal stream, where ReceiveBytes gets it in order.
int SetUrgentInline(SocketHandle sock) {
  int on = 1;
  if (::setsockopt(Fd(sock), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) != 0) {
    return SetError(NetErrorFromErrno(errno, false));
  }
  return 0;
}

SocketHandle AcceptWaiting(SocketHandle listener, NetAddress* peer) {
  int fd = Fd(listener);
  if (fd < 0) return SetError(kErrBadSocket), kInvalidSocket;
  // Re-armed even if the accept fails. With three connections waiting, accepting one per event
  // yields three events in turn.
  if (Selection* s = FindSelection(fd)) s->readArmed = true;
  struct sockaddr_storage sa;
  std::memset(&sa, 0, sizeof sa);
  socklen_t n = sizeof sa;
  int accepted;
  do {
    // On Linux the new socket does not inherit the listener's non-blocking mode; it needs its own
    // SelectSocketEvents.
    accepted = ::accept4(fd, reinterpret_cast<struct sockaddr*>(&sa), &n, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  if (accepted < 0) return SetError(NetErrorFromErrno(errno, false)), kInvalidSocket;
  posix_net::FromSockaddr(reinterpret_cast<struct sockaddr*>(&sa), n, peer);
  return static_cast<SocketHandle>(accepted);
}

// The result is in network byte order. Bad text gives INADDR_NONE, the same value as
// 255.255.255.255.
uint32_t ParseDottedAddress(const char* text) { return ::inet_addr(text); }
uint16_t HostToNetShort(uint16_t value) { return htons(value); }

LookupHandle StartNameLookup(const char* name, NetWindow window, unsigned message, char* buffer) {
  if (name == nullptr) return nullptr;
  auto lookup = std::make_shared<Lookup>();
  // Copied, so the caller's string need not outlive this call.
  lookup->name = name;
  return StartLookup(lookup, window, message, buffer);
}

LookupHandle StartAddressLookup(const NetAddress& address, NetWindow window, unsigned message,
                                char* buffer) {
  auto lookup = std::make_shared<Lookup>();
  lookup->reverse = true;
  lookup->address = address;
  return StartLookup(lookup, window, message, buffer);
}

// The handle serves only as a key, so one already finished is simply not found. The resolver call
// is not interrupted; Dispatch drops its reply, and the caller's buffer is no longer written. Call
// it on the thread that started the lookup.
void CancelLookup(LookupHandle lookup) {
  if (tQueue) tQueue->lookups.erase(static_cast<Lookup*>(lookup));
}

bool NetIsBlocking() { return false; }
void NetCancelBlockingCall() {}

}  // namespace platform
