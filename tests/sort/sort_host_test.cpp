// VSortMail and SortMail as a host program calls them: through the loaded
// library's exported names, freeing the names with GlobalFree.
#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"
#include "support/loaded_library.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

using SortFunction = char**(VEXOR_CDECL*)(int*, const char*, const char*, unsigned, const char*, int);
using ScriptSortFunction = com::VARIANT(VEXOR_STDCALL*)(com::BSTR*, com::BSTR*, int32_t*, com::BSTR*, int32_t*);
using FreeFunction = void* (*)(void*);

TEST_F(LoadedLibrary, SortMailThroughExportedNames) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteWholeFile(dir.File("old.txt"), "Date: Tue, 1 Dec 2026 01:00:00 +0000\r\n\r\nx\r\n"));
  ASSERT_TRUE(testing_support::WriteWholeFile(dir.File("new.txt"), "Date: Wed, 2 Dec 2026 01:00:00 +0000\r\n\r\nx\r\n"));
  // The path of a TempDir ends in the separator, so its last character is cut off to give a plain
  // folder name.
  std::string folder = dir.path().substr(0, dir.path().size() - 1);

  auto sortMail = Find<SortFunction>("VSortMail");
  ASSERT_NE(sortMail, nullptr);
  // The host's own GlobalFree on Windows; the library's on POSIX.
  FreeFunction globalFree =
      VEXOR_TARGET_WINDOWS ? [](void* block) -> void* { platform::FreeHostBlock(block); return nullptr; }
                         : Find<FreeFunction>("GlobalFree");
  ASSERT_NE(globalFree, nullptr);
  int count = 0;
  // Flag 1 reverses the order to newest first, so the mail of 2 December comes before that of 1
  // December.
  char** names = sortMail(&count, folder.c_str(), "Date:", 1, "", 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "new.txt");
  EXPECT_STREQ(names[1], "old.txt");
  // Each name is a block of its own, and so is the array. The names go first, because the loop
  // reads their pointers out of the array.
  for (int i = 0; i < count; ++i) globalFree(names[i]);
  EXPECT_EQ(globalFree(names), nullptr);

  auto scriptSort = Find<ScriptSortFunction>("SortMail");
  ASSERT_NE(scriptSort, nullptr);
  // These BSTRs carry ANSI bytes, not UTF-16, so their length is given in bytes.
  com::BSTR path = com::SysAllocStringByteLen(folder.c_str(), static_cast<unsigned>(folder.size()));
  com::BSTR key = com::SysAllocStringByteLen("Date:", 5);
  com::BSTR filter = com::SysAllocStringByteLen("", 0);
  int32_t flags = 0, remove = 0;
  com::VARIANT result = scriptSort(&path, &key, &flags, &filter, &remove);
  ASSERT_EQ(result.vt, com::VT_ARRAY | com::VT_VARIANT);
  ASSERT_EQ(result.parray->rgsabound[0].cElements, 2u);
  com::VARIANT* items = static_cast<com::VARIANT*>(result.parray->pvData);
  // With flags 0 the oldest comes first, the reverse of the call above. The result is UTF-16
  // although the arguments were bytes.
  EXPECT_EQ(std::u16string(items[0].bstrVal), u"old.txt");
  // Clearing the Variant frees the array and its strings, so items must not be used after this.
  com::VariantClear(&result);
  for (com::BSTR b : {path, key, filter}) com::SysFreeString(b);
}

}  // namespace
