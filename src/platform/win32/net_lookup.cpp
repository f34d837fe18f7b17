// Name and address lookups of both families on Windows, and socket
// addresses of both families. WinSock 1.1's asynchronous lookups know IPv4
// only, so getaddrinfo and getnameinfo (ws2_32) run on a thread of their
// own and post the reply to the engine window as those did: the engine's
// wait, time-out and cancel stay as they are.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/net_address.h"
#include "platform/win32/net_win32.h"

namespace platform {

const uint16_t kSystemIpv6Family = AF_INET6;

namespace win32_net {

int SystemFamily(int family) { return family == kFamilyIpv6 ? AF_INET6 : AF_INET; }

// Zeroing the whole buffer clears the fields not set below, such as padding and flow information.
// The port is swapped to network order (80 becomes the bytes 00 50), while the address bytes are
// copied as they are. A family other than IPv6 is written as IPv4.
int ToSocketAddress(const NetAddress& address, int port, void* out) {
  std::memset(out, 0, kSocketAddressRoom);
  if (address.family == kFamilyIpv6) {
    auto* sa = static_cast<sockaddr_in6*>(out);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = ::htons(static_cast<u_short>(port));
    std::memcpy(&sa->sin6_addr, address.bytes, 16);
    sa->sin6_scope_id = address.scope;
    return sizeof *sa;
  }
  auto* sa = static_cast<sockaddr_in*>(out);
  sa->sin_family = AF_INET;
  sa->sin_port = ::htons(static_cast<u_short>(port));
  std::memcpy(&sa->sin_addr, address.bytes, 4);
  return sizeof *sa;
}

// The output is reset before anything is checked, so false leaves a default address, with the port
// untouched. The size must cover the family's whole structure before its fields are read.
bool FromSocketAddress(const void* sa, int size, NetAddress* out, int* port) {
  *out = NetAddress();
  const int family = static_cast<const sockaddr*>(sa)->sa_family;
  if (family == AF_INET6 && size >= static_cast<int>(sizeof(sockaddr_in6))) {
    const auto* in6 = static_cast<const sockaddr_in6*>(sa);
    out->family = kFamilyIpv6;
    std::memcpy(out->bytes, &in6->sin6_addr, 16);
    out->scope = in6->sin6_scope_id;
    if (port != nullptr) *port = ::ntohs(in6->sin6_port);
    return true;
  }
  if (family == AF_INET && size >= static_cast<int>(sizeof(sockaddr_in))) {
    const auto* in = static_cast<const sockaddr_in*>(sa);
    out->family = kFamilyIpv4;
    std::memcpy(out->bytes, &in->sin_addr, 4);
    if (port != nullptr) *port = ::ntohs(in->sin_port);
    return true;
  }
  return false;
}

namespace {

// One lookup under way. Its address in memory is at once the caller's handle, the key in gPending
// and the wParam of the reply message. The flag reverse selects whether address or name is the
// question.
struct Lookup {
  HWND window = nullptr;
  unsigned message = 0;
  // The caller's memory, written only by TakeLookupReply. It must hold a whole LookupReply and
  // stay valid until the reply is taken or the lookup cancelled.
  char* buffer = nullptr;
  bool reverse = false;
  std::string name;
  NetAddress address;
  // Filled by the lookup thread, read on the window's thread after the
  // reply arrived.
  LookupReply reply{};
  int error = 0;
  // The pending set and the lookup thread each hold one.
  LONG refs = 2;
};

std::mutex gLock;
// Being in this set is what makes a lookup live. Taking the reply and cancelling both begin by
// erasing it under gLock, so just one of them succeeds and drops the set's reference.
std::set<Lookup*> gPending;

void Release(Lookup* lookup) {
  if (::InterlockedDecrement(&lookup->refs) == 0) delete lookup;
}

// Runs on the lookup thread without the lock, as the window's side does not read the reply before
// the message arrives.
void Resolve(Lookup* lookup) {
  LookupReply& reply = lookup->reply;
  if (lookup->reverse) {
    char sa[kSocketAddressRoom];
    int size = ToSocketAddress(lookup->address, 0, sa);
    // NI_NAMEREQD makes an address without a name an error; otherwise its numeric text would come
    // back as if it were the host name.
    int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(sa), size, reply.name, sizeof reply.name, nullptr, 0,
                           NI_NAMEREQD);
    if (rc != 0) {
      lookup->error = rc;
      reply.name[0] = '\0';
    } else {
      AddLookupAddress(&reply, lookup->address);
    }
    return;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* result = nullptr;
  int rc = ::getaddrinfo(lookup->name.c_str(), nullptr, &hints, &result);
  if (rc == 0) {
    for (const addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
      NetAddress address;
      // Addresses of other families are passed over; the walk ends as soon as AddLookupAddress
      // takes no more.
      if (FromSocketAddress(ai->ai_addr, static_cast<int>(ai->ai_addrlen), &address) &&
          !AddLookupAddress(&reply, address)) {
        break;
      }
    }
  }
  // A lookup that succeeds but yields no usable address is reported as kErrNoData, not as an empty
  // success.
  if (rc != 0 || reply.count == 0) {
    lookup->error = rc != 0 ? rc : kErrNoData;
  } else {
    const char* name = result->ai_canonname != nullptr ? result->ai_canonname : lookup->name.c_str();
    std::snprintf(reply.name, sizeof reply.name, "%s", name);
  }
  if (result != nullptr) ::freeaddrinfo(result);
}

DWORD WINAPI LookupThread(void* parameter) {
  auto* lookup = static_cast<Lookup*>(parameter);
  Resolve(lookup);
  // The WinSock form: the reply's length in the low word, the error in
  // the high word.
  const long length = lookup->error != 0 ? 0 : static_cast<long>(sizeof lookup->reply);
  ::PostMessageA(lookup->window, lookup->message, reinterpret_cast<WPARAM>(lookup),
                 MAKELPARAM(length, lookup->error & 0xFFFF));
  // Must come after the post, which still reads the lookup. The window's thread may have released
  // its share by now, so this can be the call that deletes it.
  Release(lookup);
  // The thread held the library loaded, so that unloading it cannot pull
  // the code from under a lookup still running.
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&LookupThread), &self);
  ::FreeLibraryAndExitThread(self, 0);
  return 0;
}

// Owns the lookup from the call on: each failure path deletes it and returns null, and no message
// follows.
LookupHandle Start(Lookup* lookup, NetWindow window, unsigned message, char* buffer) {
  if (window == nullptr || buffer == nullptr) {
    delete lookup;
    return nullptr;
  }
  lookup->window = static_cast<HWND>(window);
  lookup->message = message;
  lookup->buffer = buffer;
  HMODULE self = nullptr;
  // Without the unchanged-count flag this adds a reference to the library, which the thread gives
  // back as it exits.
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&LookupThread), &self)) {
    delete lookup;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(gLock);
    // Entered before the thread exists, because a fast reply not found in the set would be dropped
    // as cancelled.
    gPending.insert(lookup);
  }
  HANDLE thread = ::CreateThread(nullptr, 0, LookupThread, lookup, 0, nullptr);
  // No thread ran, so both references still belong here: the entry and the library reference are
  // undone and the lookup is deleted directly.
  if (thread == nullptr) {
    {
      std::lock_guard<std::mutex> hold(gLock);
      gPending.erase(lookup);
    }
    ::FreeLibrary(self);
    delete lookup;
    return nullptr;
  }
  ::CloseHandle(thread);
  return lookup;
}

}  // namespace

bool TakeLookupReply(uintptr_t wParam) {
  auto* lookup = reinterpret_cast<Lookup*>(wParam);
  {
    std::lock_guard<std::mutex> hold(gLock);
    // Until the erase succeeds the pointer serves only as a key and is not followed, since a
    // cancelled lookup may already be freed.
    if (gPending.erase(lookup) == 0) return false;
  }
  // Done outside the lock: the set's reference now belongs to this call and keeps the lookup alive
  // until Release.
  std::memcpy(lookup->buffer, &lookup->reply, sizeof lookup->reply);
  Release(lookup);
  return true;
}

}  // namespace win32_net

LookupHandle StartNameLookup(const char* name, NetWindow window, unsigned message, char* buffer) {
  if (name == nullptr) return nullptr;
  auto* lookup = new win32_net::Lookup;
  // Copied, so the caller's text need not outlive the call.
  lookup->name = name;
  return win32_net::Start(lookup, window, message, buffer);
}

LookupHandle StartAddressLookup(const NetAddress& address, NetWindow window, unsigned message, char* buffer) {
  auto* lookup = new win32_net::Lookup;
  lookup->reverse = true;
  lookup->address = address;
  return win32_net::Start(lookup, window, message, buffer);
}

// Does not stop the thread, which runs to its end and still posts; EngineWindowProc then drops
// that message and the buffer stays unwritten.
void CancelLookup(LookupHandle handle) {
  auto* lookup = static_cast<win32_net::Lookup*>(handle);
  if (lookup == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(win32_net::gLock);
    // The reply was already taken or the lookup cancelled before, so there is no reference left to
    // drop.
    if (win32_net::gPending.erase(lookup) == 0) return;
  }
  win32_net::Release(lookup);
}

}  // namespace platform
