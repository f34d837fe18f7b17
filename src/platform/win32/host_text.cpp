// The system's order and case of host text, and blocks a host frees with
// GlobalFree.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

int CompareHostText(const char* a, const char* b) { return ::lstrcmpA(a, b); }

bool HostTextOrderKey(const char*, char*) { return false; }

void UpperHostText(char* text) { ::CharUpperA(text); }

void* AllocHostBlock(size_t size) { return ::GlobalAlloc(GMEM_FIXED, size); }

void FreeHostBlock(void* block) { ::GlobalFree(block); }

}  // namespace platform
