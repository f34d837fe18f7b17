// The library's load and unload: DllMain on Windows; on POSIX the same steps
// run when the shared library is loaded and unloaded.
#include "platform/api.h"
#include "net/library.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      net::LibraryAttach(instance);
      ::DisableThreadLibraryCalls(instance);
      break;
    case DLL_PROCESS_DETACH:
      net::LibraryDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
#else
__attribute__((constructor)) static void VexorLibraryLoad() { net::LibraryAttach(nullptr); }
__attribute__((destructor)) static void VexorLibraryUnload() { net::LibraryDetach(); }
#endif
