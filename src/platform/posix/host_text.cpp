// The Windows order and case of Japanese host text, rebuilt
// (platform/collation.h), and blocks a host frees with GlobalFree, as it
// would on Windows.
#include <cstdlib>

#include "platform/api.h"
#include "platform/collation.h"
#include "platform/platform.h"

namespace platform {

int CompareHostText(const char* a, const char* b) { return CompareJapaneseText(a, b); }

bool HostTextOrderKey(const char* text, char* key) { return PlainTextOrderKey(text, key); }

void UpperHostText(char* text) { UpperJapaneseText(text); }

void* AllocHostBlock(size_t size) { return std::malloc(size != 0 ? size : 1); }

void FreeHostBlock(void* block) { std::free(block); }

}  // namespace platform

// Returns null, as the Windows call does when it freed the block.
extern "C" VEXOR_API void* GlobalFree(void* block) {
  platform::FreeHostBlock(block);
  return nullptr;
}
