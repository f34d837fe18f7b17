#include "exports/auxiliary.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/com_values.h"
#include "platform/platform.h"

namespace {

const char kVersionText[] = "VEXOR.DLL = Dec 17 2000";

// RASCONNA as the Remote Access library takes it: 412 bytes a record with a
// 32-bit connection handle; on x64 the handle is 8 bytes (at offset 8, so
// the names move by 8) and a record 424.
struct RasConnection {
  uint32_t size;
#if VEXOR_TARGET_WIN64
  uint64_t connection;
#else
  uint32_t connection;
#endif
  char entryName[257];
  char deviceType[17];
  char deviceName[129];
};
static_assert(sizeof(RasConnection) == (VEXOR_TARGET_WIN64 ? 424 : 412), "RASCONNA size");
constexpr int kMaxConnections = 8;

}  // namespace

std::string HangUpConnections(const RasApi& api) {
  std::string result = "no connections";
  RasConnection records[kMaxConnections];
  std::memset(records, 0, sizeof records);
  // The call requires the record size in the first record before it fills the array.
  records[0].size = sizeof(RasConnection);
  unsigned long size = sizeof records;
  unsigned long count = 0;
  if (api.enumConnections(records, &size, &count) != 0) return result;
  // Keeps the loop inside records whatever count comes back.
  if (count > kMaxConnections) count = kMaxConnections;
  for (unsigned long i = 0; i < count; ++i) {
    unsigned long code =
        api.hangUp(reinterpret_cast<void*>(static_cast<uintptr_t>(records[i].connection)));
    records[i].entryName[sizeof records[i].entryName - 1] = '\0';
    char text[320];
    std::snprintf(text, sizeof text, "hangup complete. %s code=%d", records[i].entryName,
                  static_cast<int>(code));
    // Each pass overwrites the text, so the result describes the last connection handled.
    result = text;
  }
  return result;
}

extern "C" VEXOR_API const char* VEXOR_CDECL VexorVersion() { return kVersionText; }

extern "C" VEXOR_API com::BSTR VEXOR_STDCALL DialHangUp() {
  void* library = platform::LoadRuntimeLibrary("rasapi32");
  if (library == nullptr) return AnsiToByteBstr("cannot load rasapi32.dll");
  RasApi api;
  api.enumConnections =
      reinterpret_cast<RasApi::EnumConnections>(platform::FindSymbol(library, "RasEnumConnectionsA"));
  if (api.enumConnections == nullptr) {
    platform::FreeRuntimeLibrary(library);
    return AnsiToByteBstr("notfound RasEnumConnectionsA in rasapi32.dll");
  }
  api.hangUp = reinterpret_cast<RasApi::HangUp>(platform::FindSymbol(library, "RasHangUpA"));
  if (api.hangUp == nullptr) {
    platform::FreeRuntimeLibrary(library);
    return AnsiToByteBstr("notfound RasHangUpA in rasapi32.dll");
  }
  // The function pointers are valid only while the library is loaded, so it is freed after this;
  // result owns its text and outlives the unload.
  std::string result = HangUpConnections(api);
  platform::FreeRuntimeLibrary(library);
  return AnsiToByteBstr(result.c_str());
}
