// Files made ahead without a name and named when their name is known: the
// naming is as exclusive as CreateNewFile, and the spares nobody names
// leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "read/output_files.h"
#include "read/spare_files.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

// The pointer must be to a vector of strings, as Names passes it. True is returned for every
// entry, so nothing cuts the listing short.
bool AddEntry(const platform::FolderEntry& entry, void* names) {
  static_cast<std::vector<std::string>*>(names)->push_back(entry.name);
  return true;
}

// Sorted because a folder lists its entries in no fixed order; the expected lists are in sorted
// order too.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  platform::ListFolder(dir.path().c_str(), AddEntry, &names);
  std::sort(names.begin(), names.end());
  return names;
}

// Takes over the handle and closes it. The ASSERT leaves just this helper, so after an invalid
// handle the calling test goes on.
void WriteAndClose(platform::FileHandle file, const std::string& bytes) {
  ASSERT_NE(file, platform::kInvalidFile);
  EXPECT_TRUE(platform::WriteFile(file, bytes.data(), static_cast<unsigned long>(bytes.size())));
  platform::CloseFile(file);
}

// NameUnnamedFile gives 0 when the name is taken, 1 when the file got it and -1 when naming failed
// for another reason, here a missing folder. Neither failure may use up the file, so one handle
// serves for all the attempts.
TEST(UnnamedFile, NamedOnlyWhereNothingIsThere) {
  TempDir dir, elsewhere;
  platform::FileHandle file = platform::MakeUnnamedFile(dir.path().c_str());
  if (!platform::kUnnamedFiles) {
    EXPECT_EQ(file, platform::kInvalidFile);
    return;
  }
  // The platform can make such files but this folder's file system may not, which is no failure of
  // the code.
  if (file == platform::kInvalidFile) GTEST_SKIP() << "this file system makes no unnamed files";
  ASSERT_TRUE(WriteWholeFile(dir.File("file"), "was there"));
  ASSERT_TRUE(platform::MakeFolder(dir.File("folder").c_str()));
  // The dangling link points into the other folder. If naming followed it, "planted" would appear
  // there, which the check for an empty folder further down would catch.
  const bool links = platform::MakeSymbolicLink(elsewhere.File("planted").c_str(), dir.File("dangling").c_str()) &&
                     platform::MakeSymbolicLink(dir.File("file").c_str(), dir.File("link").c_str());
  for (const char* taken : {"file", "folder", "dangling", "link"}) {
    // The two links stand last in the list, so leaving the loop at the first of them skips both.
    if (!links && std::string(taken) == "dangling") break;
    EXPECT_EQ(platform::NameUnnamedFile(file, dir.File(taken).c_str()), 0) << taken;
  }
  EXPECT_EQ(platform::NameUnnamedFile(file, dir.File("missing/name").c_str()), -1);
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>());
  // Still unnamed: the first free name is its own.
  ASSERT_EQ(platform::NameUnnamedFile(file, dir.File("new").c_str()), 1);
  WriteAndClose(file, "new bytes");
  EXPECT_EQ(ReadWholeFile(dir.File("new")), "new bytes");
  EXPECT_EQ(ReadWholeFile(dir.File("file")), "was there");
  EXPECT_EQ(platform::NameKind(dir.File("new").c_str()), 1);
  // One that is never named leaves nothing.
  platform::CloseFile(platform::MakeUnnamedFile(dir.path().c_str()));
  std::vector<std::string> expected = {"file", "folder", "new"};
  if (links) expected = {"dangling", "file", "folder", "link", "new"};
  EXPECT_EQ(Names(dir), expected);
  platform::RemoveFolder(dir.File("folder").c_str());
}

// Whether files without a name can be made in dir.
bool UnnamedFilesIn(const TempDir& dir) {
  const platform::FileHandle file = platform::MakeUnnamedFile(dir.path().c_str());
  platform::CloseFile(file);
  return file != platform::kInvalidFile;
}

// The switch is shared by the whole program, so it is turned off in the destructor, also when an
// ASSERT leaves the test early. It goes to false, not to its earlier value, so these must not be
// nested.
struct WaitingForSpares {
  WaitingForSpares() { SpareFiles::WaitForSparesForTesting(true); }
  ~WaitingForSpares() { SpareFiles::WaitForSparesForTesting(false); }
};

TEST(SpareFiles, FilesOfTheFolderComeFromSparesAndTakenNamesKeepTheirSpare) {
  TempDir dir, other;
  ASSERT_TRUE(WriteWholeFile(dir.File("b"), "was there"));
  // One where spares can be made and zero elsewhere: multiplied into the expected counts, it lets
  // the same checks hold when every file is made the ordinary way.
  const int fromSpares = UnnamedFilesIn(dir) ? 1 : 0;
  {
    WaitingForSpares waiting;
    const OutputFolder folder(dir.path().c_str());
    HelperThreads helpers;
    SpareFiles spares(&helpers);
    WriteAndClose(spares.Create(dir.File("before").c_str()), "before");
    // Three spares for this folder: "a" takes the first, the taken name "b" gives none away, "c"
    // takes the second, and the file in the other folder is made without one. That makes 2 named,
    // and "d" brings it to 3.
    spares.Expect(&folder, 3);
    WriteAndClose(spares.Create(dir.File("a").c_str()), "a");
    EXPECT_EQ(spares.Create(dir.File("b").c_str()), platform::kInvalidFile);
    WriteAndClose(spares.Create(dir.File("c").c_str()), "c");
    WriteAndClose(spares.Create(other.File("elsewhere").c_str()), "elsewhere");
    EXPECT_EQ(spares.named(), 2 * fromSpares);
    WriteAndClose(spares.Create(dir.File("d").c_str()), "d");
    // The three spares are used up: e is made as always.
    WriteAndClose(spares.Create(dir.File("e").c_str()), "e");
    EXPECT_EQ(spares.named(), 3 * fromSpares);
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b", "before", "c", "d", "e"}));
  EXPECT_EQ(ReadWholeFile(dir.File("b")), "was there");
  EXPECT_EQ(ReadWholeFile(dir.File("c")), "c");
  EXPECT_EQ(ReadWholeFile(other.File("elsewhere")), "elsewhere");
}

// After the failure "b" is still made, but the count stays at the one spare that "a" took,
// although ten were expected.
TEST(SpareFiles, NameThatCannotBeGivenEndsTheSpares) {
  TempDir dir;
  const int fromSpares = UnnamedFilesIn(dir) ? 1 : 0;
  {
    WaitingForSpares waiting;
    const OutputFolder folder(dir.path().c_str());
    HelperThreads helpers;
    SpareFiles spares(&helpers);
    spares.Expect(&folder, 10);
    WriteAndClose(spares.Create(dir.File("a").c_str()), "a");
    // Longer than any name may be: neither a spare nor a new file has it.
    EXPECT_EQ(spares.Create(dir.File(std::string(300, 'n')).c_str()), platform::kInvalidFile);
    WriteAndClose(spares.Create(dir.File("b").c_str()), "b");
    EXPECT_EQ(spares.named(), fromSpares);
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a", "b"}));
}

// Up to 39 spares are left over when the block ends. The folder is listed after that, once the
// SpareFiles object has been destroyed.
TEST(SpareFiles, SparesNobodyNamedLeaveNothing) {
  TempDir dir;
  {
    WaitingForSpares waiting;
    const OutputFolder folder(dir.path().c_str());
    HelperThreads helpers;
    SpareFiles spares(&helpers);
    spares.Expect(&folder, 40);
    WriteAndClose(spares.Create(dir.File("only").c_str()), "only");
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"only"});
}

}  // namespace
