// The library as a host program meets it: loaded at run time from beside the
// test program and reached through its exported names only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/api.h"
#include "platform/com.h"
#include "platform/platform.h"
#include "support/loaded_library.h"
#include "support/test_support.h"

namespace {

TEST_F(LoadedLibrary, PlainEntryPoints) {
  auto version = Find<const char*(VEXOR_CDECL*)()>("VexorVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "VEXOR.DLL = Dec 17 2000");

  auto freeArray = Find<int(VEXOR_CDECL*)(int*)>("VFreeArray");
  ASSERT_NE(freeArray, nullptr);
  int array[2 + 256 * sizeof(void*) / sizeof(int)] = {257};
  EXPECT_EQ(freeArray(array), 257);

  auto hangUp = Find<com::BSTR(VEXOR_STDCALL*)()>("DialHangUp");
  ASSERT_NE(hangUp, nullptr);
  com::BSTR result = hangUp();
  std::string text(reinterpret_cast<char*>(result), com::SysStringByteLen(result));
  com::SysFreeString(result);
  EXPECT_TRUE(text == "cannot load rasapi32.dll" || text == "no connections") << text;
}

// The VCStr members as a host calls them: on Windows under the names of the
// platform's own compiler (thiscall on 32 bits), whose constructor returns
// the object.
#if VEXOR_TARGET_WIN32
#define MEMBER __attribute__((thiscall))
const char* const kConstruct = "??0VCStr@@QAE@XZ";
const char* const kDestroy = "??1VCStr@@QAE@XZ";
const char* const kAdd = "?Add@VCStr@@QAEXPADH@Z";
const char* const kAddStr = "?AddStr@VCStr@@QAEXPBD@Z";
const char* const kFind = "?Find@VCStr@@QAEPADH@Z";
const char* const kLength = "?GetLength@VCStr@@QAEHXZ";
#elif VEXOR_TARGET_WIN64
#define MEMBER
const char* const kConstruct = "??0VCStr@@QEAA@XZ";
const char* const kDestroy = "??1VCStr@@QEAA@XZ";
const char* const kAdd = "?Add@VCStr@@QEAAXPEADH@Z";
const char* const kAddStr = "?AddStr@VCStr@@QEAAXPEBD@Z";
const char* const kFind = "?Find@VCStr@@QEAAPEADH@Z";
const char* const kLength = "?GetLength@VCStr@@QEAAHXZ";
#else
#define MEMBER
const char* const kConstruct = "_ZN5VCStrC1Ev";
const char* const kDestroy = "_ZN5VCStrD1Ev";
const char* const kAdd = "_ZN5VCStr3AddEPci";
const char* const kAddStr = "_ZN5VCStr6AddStrEPKc";
const char* const kFind = "_ZN5VCStr4FindEi";
const char* const kLength = "_ZN5VCStr9GetLengthEv";
#endif

struct HostVCStr {  // the four fields, as a host lays them out
  char* data;
  char* rest;
  int32_t capacity;
  int32_t length;
};

TEST_F(LoadedLibrary, VCStrThroughExportedMembers) {
  using Construct = void*(MEMBER*)(HostVCStr*);
  using Destroy = void(MEMBER*)(HostVCStr*);
  using Add = void(MEMBER*)(HostVCStr*, char*, int);
  using AddStr = void(MEMBER*)(HostVCStr*, const char*);
  using FindChar = char*(MEMBER*)(HostVCStr*, int);
  using Length = int(MEMBER*)(HostVCStr*);
  auto construct = Find<Construct>(kConstruct);
  auto destroy = Find<Destroy>(kDestroy);
  auto add = Find<Add>(kAdd);
  auto addStr = Find<AddStr>(kAddStr);
  auto find = Find<FindChar>(kFind);
  auto length = Find<Length>(kLength);
  ASSERT_TRUE(construct && destroy && add && addStr && find && length);

  HostVCStr s;
  std::memset(&s, 0xAB, sizeof s);
  void* self = construct(&s);
  if (VEXOR_TARGET_WINDOWS) {
    EXPECT_EQ(self, &s);
  }
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.capacity, 0);
  char bytes[] = "a.txt";
  add(&s, bytes, 5);
  addStr(&s, "|b.txt");
  EXPECT_EQ(s.capacity, 5 + 2048);
  EXPECT_EQ(length(&s), 11);
  char* rest = find(&s, '|');
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(s.data, "a.txt");
  EXPECT_STREQ(rest, "b.txt");
  destroy(&s);
}

}  // namespace
