#include "net/library.h"

#include <mutex>

#include "net/vsocket.h"

namespace net {
namespace {

void* gInstance = nullptr;
int gStartResult = -1;
bool gClassRegistered = false;

// Slot i of the window array belongs with slot i of the object array.
platform::NetWindow gWindows[kRegistrySlots];
VSocket* gSockets[kRegistrySlots];
// Held only for a scan-and-store, so threads may claim and release at once.
std::mutex gRegistryLock;

VSocket* FindSocket(platform::NetWindow window) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  for (int i = 0; i < kRegistrySlots; ++i) {
    if (gWindows[i] == window) return gSockets[i];
  }
  return nullptr;
}

void WindowProcedure(platform::NetWindow window, unsigned message, uintptr_t wParam, long lParam) {
  VSocket* socket = FindSocket(window);
  if (socket != nullptr) DispatchToSocket(socket, message, wParam, lParam);
}

}  // namespace

void DispatchToSocket(VSocket* socket, unsigned message, uintptr_t wParam, long lParam) {
  socket->Event(message, static_cast<unsigned>(wParam), lParam);
}

void LibraryAttach(void* instance) {
  gInstance = instance;
  // A second attach (a static build that also ran the load hook) keeps the
  // first start-up.
  if (gStartResult != 0) gStartResult = platform::NetStartup();
  {
    std::lock_guard<std::mutex> hold(gRegistryLock);
    for (int i = 0; i < kRegistrySlots; ++i) {
      gWindows[i] = nullptr;
      gSockets[i] = nullptr;
    }
  }
  if (!gClassRegistered) {
    gClassRegistered = platform::RegisterNetWindowClass(instance, WindowProcedure);
  }
}

void LibraryDetach() {
  if (gStartResult == 0) platform::NetCleanup();
  gStartResult = -1;
  if (gClassRegistered) {
    platform::UnregisterNetWindowClass(gInstance);
    gClassRegistered = false;
  }
}

bool WindowClassRegistered() { return gClassRegistered; }
void* ModuleInstance() { return gInstance; }

bool ClaimSlot(platform::NetWindow window, VSocket* socket) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  for (int i = 0; i < kRegistrySlots; ++i) {
    if (gWindows[i] == nullptr) {
      gWindows[i] = window;
      gSockets[i] = socket;
      return true;
    }
  }
  return false;
}

void ReleaseSlot(platform::NetWindow window) {
  std::lock_guard<std::mutex> hold(gRegistryLock);
  for (int i = 0; i < kRegistrySlots; ++i) {
    if (gWindows[i] == window) {
      gWindows[i] = nullptr;
      gSockets[i] = nullptr;
      return;
    }
  }
}

}  // namespace net
