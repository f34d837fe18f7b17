// Library load and unload, and the registry that pairs each engine window
// with its VSocket.
#pragma once

#include "platform/net.h"

class VSocket;

namespace net {

constexpr int kRegistrySlots = 256;

// Process attach: starts the socket layer, clears the registry and
// registers the window class. instance is the library's module (null: the
// module holding this code). Failures show later as Connect returning -1.
// DllMain and the shared library's load hook call it; a program that links
// the library statically calls it itself before its first Connect.
void LibraryAttach(void* instance);
// Process detach: cleans the socket layer up and unregisters the class.
void LibraryDetach();

bool WindowClassRegistered();
void* ModuleInstance();

// Claims the first free slot for the pair; false when all are taken.
bool ClaimSlot(platform::NetWindow window, VSocket* socket);
void ReleaseSlot(platform::NetWindow window);

}  // namespace net
