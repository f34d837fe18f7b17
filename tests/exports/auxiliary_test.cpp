#include "exports/auxiliary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/com_values.h"

namespace {

// RASCONNA's size and where its handle and name sit: the handle is 8 bytes
// wide on x64 Windows.
constexpr unsigned long kRecord = VEXOR_TARGET_WIN64 ? 424 : 412;
constexpr size_t kHandleAt = VEXOR_TARGET_WIN64 ? 8 : 4, kHandleSize = VEXOR_TARGET_WIN64 ? 8 : 4;
constexpr size_t kNameAt = VEXOR_TARGET_WIN64 ? 16 : 8;

// A stand-in for the Remote Access library: it reports `connections`
// entries named line0, line1, ... and records what was hung up.
struct FakeRas {
  static int connections;
  static std::string hungUp;

  static unsigned long VEXOR_STDCALL Enum(void* records, unsigned long* size, unsigned long* count) {
    if (*reinterpret_cast<uint32_t*>(records) != kRecord) return 632;  // wrong record size
    if (connections * kRecord > *size) {
      *size = connections * kRecord;
      return 603;  // buffer too small
    }
    for (int i = 0; i < connections; ++i) {
      unsigned char* r = static_cast<unsigned char*>(records) + i * kRecord;
      uint64_t handle = 100 + i;  // little-endian: the low bytes first
      std::memcpy(r + kHandleAt, &handle, kHandleSize);
      std::string name = "line" + std::to_string(i);
      std::memcpy(r + kNameAt, name.c_str(), name.size() + 1);
    }
    *count = connections;
    return 0;
  }
  static unsigned long VEXOR_STDCALL HangUp(void* connection) {
    hungUp += std::to_string(reinterpret_cast<uintptr_t>(connection)) + " ";
    return reinterpret_cast<uintptr_t>(connection) == 101 ? 5 : 0;
  }
};
int FakeRas::connections = 0;
std::string FakeRas::hungUp;

TEST(DialHangUp, OutcomeByConnectionCount) {
  struct Case {
    int connections;
    const char* text;
    const char* hungUp;
  };
  const Case cases[] = {
      {0, "no connections", ""},
      {2, "hangup complete. line1 code=5", "100 101 "},  // the last one names the result
      {9, "no connections", ""},                          // more than 8 do not fit
  };
  RasApi api{&FakeRas::Enum, &FakeRas::HangUp};
  for (const Case& c : cases) {
    FakeRas::connections = c.connections;
    FakeRas::hungUp.clear();
    EXPECT_EQ(HangUpConnections(api), c.text) << c.connections;
    EXPECT_EQ(FakeRas::hungUp, c.hungUp) << c.connections;
  }
}

TEST(DialHangUp, WithoutDialUpConnections) {
  // Native has no Remote Access library; Wine's has no connections.
  com::BSTR result = DialHangUp();
  std::string text(reinterpret_cast<char*>(result), com::SysStringByteLen(result));
  com::SysFreeString(result);
  EXPECT_TRUE(text == "cannot load rasapi32.dll" || text == "no connections") << text;
}

TEST(VexorVersion, ConstantText) {
  const char* first = VexorVersion();
  EXPECT_STREQ(first, "VEXOR.DLL = Dec 17 2000");
  EXPECT_EQ(VexorVersion(), first);
}

}  // namespace
