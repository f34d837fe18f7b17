/*
 * Looks up and stores peer addresses by window. SetPeerAddress fills the socket's address field
 * and, for IPv6, a table slot; PeerAddress tries the table first and falls back to the field, so
 * storing an IPv4 peer has to clear the slot or the old IPv6 address would win. gPeerLock guards
 * the slots, and gPeerCount tracks the taken ones.
 */
#include "net/peer_address.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ip_literal.h"
#include "net/library.h"
#include "net/vsocket.h"

namespace net {
namespace {

struct PeerSlot {
  platform::NetWindow window = nullptr;
  platform::NetAddress peer;
};
PeerSlot gPeers[kRegistrySlots];
// Objects that never spoke IPv6 look at this alone, never at the lock.
std::atomic<int> gPeerCount{0};
std::mutex gPeerLock;

// The window's slot, made when make is set; null otherwise. Under the lock.
PeerSlot* SlotOf(platform::NetWindow window, bool make) {
  // The first free slot is only remembered while the scan goes on: released slots leave gaps, and
  // the window may already sit beyond one.
  PeerSlot* free = nullptr;
  for (PeerSlot& slot : gPeers) {
    if (slot.window == window) return &slot;
    if (free == nullptr && slot.window == nullptr) free = &slot;
  }
  if (!make || free == nullptr) return nullptr;
  free->window = window;
  gPeerCount.fetch_add(1, std::memory_order_relaxed);
  return free;
}

}  // namespace

void SetPeerAddress(VSocket& socket, const platform::NetAddress& peer, int port) {
  socket.address.port = platform::HostToNetShort(static_cast<uint16_t>(port));
  std::memset(socket.address.zero, 0, sizeof socket.address.zero);
  if (peer.family != platform::kFamilyIpv6) {
    socket.address.family = 2;  // AF_INET
    socket.address.address = platform::Ipv4Of(peer);
    ForgetPeerAddress(socket.window);
    return;
  }
  socket.address.family = platform::kSystemIpv6Family;
  socket.address.address = 0;
  // A null window marks a free slot, so it cannot serve as a key.
  if (socket.window == nullptr) return;
  std::lock_guard<std::mutex> hold(gPeerLock);
  if (PeerSlot* slot = SlotOf(socket.window, true)) slot->peer = peer;
}

platform::NetAddress PeerAddress(const VSocket& socket) {
  if (gPeerCount.load(std::memory_order_relaxed) != 0 && socket.window != nullptr) {
    std::lock_guard<std::mutex> hold(gPeerLock);
    if (PeerSlot* slot = SlotOf(socket.window, false)) return slot->peer;
  }
  return platform::Ipv4NetAddress(socket.address.address);
}

void ForgetPeerAddress(platform::NetWindow window) {
  // Null would match a free slot and lower the count for an entry that never existed.
  if (window == nullptr || gPeerCount.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> hold(gPeerLock);
  if (PeerSlot* slot = SlotOf(window, false)) {
    *slot = PeerSlot();
    gPeerCount.fetch_sub(1, std::memory_order_relaxed);
  }
}

std::string AddressText(const platform::NetAddress& address) {
  if (address.family == platform::kFamilyIpv6) return Ipv6Text(address.bytes);
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.bytes[0], address.bytes[1], address.bytes[2],
                address.bytes[3]);
  return text;
}

}  // namespace net
