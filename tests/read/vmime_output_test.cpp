// Output files of VMIME GET across many parts: same-named parts in each
// collision mode, and a write that fails part-way through a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "mime/base64.h"
#include "platform/platform.h"
#include "read/decode_mail.h"
#include "read/output_files.h"
#include "read/spare_files.h"
#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;
using read_testing::RunVmime;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;
using Items = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const char* const kHeader = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=p\r\n\r\n--p\r\n\r\nbody\r\n";
const Items kHeaderItems = {"Subject: parts", "Content-Type: multipart/mixed; boundary=p", "Body: body"};

// An attachment sent as it is: the file holds its lines with CR LF between.
std::string PlainPart(const std::string& name, const std::string& lines) {
  return "--p\r\nContent-Type: application/octet-stream; name=\"" + name + "\"\r\n\r\n" + Crlf(lines) + "\r\n";
}

// Bytes that are the same on every run, count of them.
std::string Bytes(size_t count, uint32_t state) {
  std::string out(count, '\0');
  for (char& c : out) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    c = static_cast<char>(state);
  }
  return out;
}

std::string Base64Part(const std::string& name, const std::string& bytes) {
  std::string part = "--p\r\nContent-Type: application/octet-stream; name=\"" + name +
                     "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  char line[80];
  for (size_t done = 0; done < bytes.size(); done += 57) {
    const int n = static_cast<int>(std::min<size_t>(57, bytes.size() - done));
    Base64Encoder::Encode(n, bytes.data() + done, line, sizeof line);
    part += std::string(line) + "\r\n";
  }
  return part;
}

bool AddEntry(const platform::FolderEntry& entry, void* files) {
  static_cast<std::vector<std::string>*>(files)->push_back(entry.name);
  return true;
}

// Every file of the folder (a path ending in the separator) with its bytes.
Files FolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  platform::ListFolder(folder.c_str(), AddEntry, &names);
  Files files;
  for (const std::string& name : names) files[name] = ReadWholeFile(folder + name);
  return files;
}

std::string Folder(const TempDir& out, const char* prefix) {
  std::string path = out.path();
  path.pop_back();  // VMIME adds the separator
  return prefix + path;
}

// Each test runs twice: with files made as they come, and with every file
// made from a spare made ahead (each waited for).
class VmimeOutput : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SpareFiles::WaitForSparesForTesting(GetParam()); }
  void TearDown() override { SpareFiles::WaitForSparesForTesting(false); }
};

INSTANTIATE_TEST_SUITE_P(FilesMade, VmimeOutput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "FromSpares" : "AsTheyCome"; });

TEST_P(VmimeOutput, SameNamedPartsInEachMode) {
  // Five parts named alike, one of them larger than the writer's blocks,
  // into an empty folder and into one holding a file of the name.
  const std::vector<std::string> contents = {"c0", Bytes(300 * 1024 + 17, 7), "c2", "c3", "c4"};
  std::string mail = kHeader;
  for (const std::string& c : contents) mail += Base64Part("same.bin", c);
  mail += "--p--\r\n";
  struct Case {
    const char* prefix;
    bool existing;
    std::vector<const char*> itemNames;
    // name -> index into contents, or -1 for the file that was there.
    std::map<std::string, int> files;
  } cases[] = {
      {"", false, {"same.bin", "same.bin", "same.bin", "same.bin", "same.bin"}, {{"same.bin", 4}}},
      {"", true, {"same.bin", "same.bin", "same.bin", "same.bin", "same.bin"}, {{"same.bin", 4}}},
      {">", false, {"same.bin", "same(1).bin", "same(2).bin", "same(3).bin", "same(4).bin"},
       {{"same.bin", 0}, {"same(1).bin", 1}, {"same(2).bin", 2}, {"same(3).bin", 3}, {"same(4).bin", 4}}},
      {">", true, {"same(1).bin", "same(2).bin", "same(3).bin", "same(4).bin", "same(5).bin"},
       {{"same.bin", -1}, {"same(1).bin", 0}, {"same(2).bin", 1}, {"same(3).bin", 2}, {"same(4).bin", 3},
        {"same(5).bin", 4}}},
      {"<", false, {"same.bin", "same.bin", "same.bin", "same.bin", "same.bin"},
       {{"same(1).bin", 0}, {"same(2).bin", 1}, {"same(3).bin", 2}, {"same(4).bin", 3}, {"same.bin", 4}}},
      {"<", true, {"same.bin", "same.bin", "same.bin", "same.bin", "same.bin"},
       {{"same(1).bin", -1}, {"same(2).bin", 0}, {"same(3).bin", 1}, {"same(4).bin", 2}, {"same(5).bin", 3},
        {"same.bin", 4}}},
  };
  for (const Case& c : cases) {
    TempDir dir, out;
    if (c.existing) WriteWholeFile(out.File("same.bin"), "was there");
    auto got = RunVmime(dir, "GET", mail, Folder(out, c.prefix).c_str());
    const std::string label = std::string("mode '") + c.prefix + (c.existing ? "' over a file" : "'");
    EXPECT_EQ(got.error, "") << label;
    Items items = kHeaderItems;
    for (const char* name : c.itemNames) items.push_back("File: " + out.File(name));
    EXPECT_EQ(got.items, items) << label;
    Files files;
    for (const auto& f : c.files) files[f.first] = f.second < 0 ? "was there" : contents[static_cast<size_t>(f.second)];
    EXPECT_EQ(FolderFiles(out.path()), files) << label;
  }
}

TEST_P(VmimeOutput, LongPartComesOutWholeWithThePartsAroundIt) {
  // Long enough for its delimiter search to be shared among threads and
  // for its pages to be brought in ahead and let go behind, with CR LF and
  // with bare LF line ends.
  const std::string large = Bytes((12 << 20) + 5, 11);
  for (bool bareLf : {false, true}) {
    std::string mail = kHeader + Base64Part("small.bin", "small") + Base64Part("large.bin", large) +
                       PlainPart("after.txt", "after") + "--p--\r\n";
    if (bareLf) {
      std::string lf;
      for (char c : mail) {
        if (c != '\r') lf += c;
      }
      mail.swap(lf);
    }
    TempDir dir, out;
    auto got = RunVmime(dir, "GET", mail, Folder(out, "").c_str());
    EXPECT_EQ(got.error, "") << bareLf;
    Items items = kHeaderItems;
    for (const char* name : {"small.bin", "large.bin", "after.txt"}) items.push_back("File: " + out.File(name));
    EXPECT_EQ(got.items, items) << bareLf;
    EXPECT_EQ(FolderFiles(out.path()), (Files{{"small.bin", "small"}, {"large.bin", large}, {"after.txt", "after"}}))
        << bareLf;
  }
}

TEST_P(VmimeOutput, FolderOfThePartsNameGivesGeneratedNames) {
  TempDir dir, out;
  ASSERT_TRUE(platform::MakeFolder(out.File("same.bin").c_str()));
  std::string mail = kHeader;
  for (int i = 0; i < 4; ++i) mail += PlainPart("same.bin", "c" + std::to_string(i));
  mail += "--p--\r\n";
  auto got = RunVmime(dir, "GET", mail, Folder(out, "").c_str());
  Items items = kHeaderItems;
  Files files;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "part" + std::to_string(i + 2) + ".bin";
    items.push_back("File: " + out.File(name));
    files[name] = "c" + std::to_string(i);
  }
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.items, items);
  platform::RemoveFolder(out.File("same.bin").c_str());
  EXPECT_EQ(FolderFiles(out.path()), files);
}

// Writes fail whose bytes begin with "FAIL"; the others go to the file.
bool FailMarkedWrites(platform::FileHandle file, const void* data, unsigned long size) {
  if (size >= 4 && std::memcmp(data, "FAIL", 4) == 0) return false;
  return platform::WriteFile(file, data, size);
}

struct FailingWrites {
  FailingWrites() { SetOutputWriteForTesting(FailMarkedWrites); }
  ~FailingWrites() { SetOutputWriteForTesting(nullptr); }
};

TEST_P(VmimeOutput, FailedWriteEndsTheDecodingAtThatFile) {
  // Lines of 64 bytes with their CR LF: 1024 of them fill one block of the
  // writer, so the 1025th begins its second write.
  const std::string line62(62, 'l');
  std::string twoBlocks;
  for (int i = 0; i < 1024; ++i) twoBlocks += line62 + "\n";
  const std::string firstBlock = Crlf(twoBlocks);
  twoBlocks += "FAIL" + line62.substr(4) + "\nend";
  const std::string large = Bytes(200 * 1024, 3);
  struct Case {
    const char* label;
    const char* prefix;
    int parts;
    int failing;
    bool failInSecondBlock;
    // A file of a later part's name in the folder before, which must stay.
    const char* existing;
    // Every part in Base64: the small ones are decoded on the output thread.
    bool base64 = false;
  } cases[] = {
      {"the first file", "", 3, 0, false, nullptr},
      {"the third of six", "", 6, 2, false, "f4.bin"},
      {"the third of six, numbered", ">", 6, 2, false, "f4.bin"},
      {"the third of six, moving", "<", 6, 2, false, "f4.bin"},
      {"the 30th of 60", ">", 60, 29, false, nullptr},
      {"the second block of the first", "", 3, 0, true, nullptr},
      {"the second block of the second", "", 4, 1, true, "f3.bin"},
      {"after a large part", "<", 5, 3, false, nullptr},
      {"the third of six in Base64", "", 6, 2, false, "f4.bin", true},
      {"the 30th of 60 in Base64", ">", 60, 29, false, nullptr, true},
  };
  for (const Case& c : cases) {
    TempDir dir, out;
    if (c.existing != nullptr) WriteWholeFile(out.File(c.existing), "was there");
    std::string mail = kHeader;
    Files files;
    if (c.existing != nullptr) files[c.existing] = "was there";
    Items items = kHeaderItems;
    for (int i = 0; i < c.parts; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      if (c.base64) {
        mail += Base64Part(name, i == c.failing ? "FAIL here and more" : "content " + std::to_string(i));
        if (i == c.failing) files[name] = "";
      } else if (i == c.failing) {
        mail += PlainPart(name, c.failInSecondBlock ? twoBlocks : "FAIL here\nand more");
        files[name] = c.failInSecondBlock ? firstBlock : "";
      } else if (i == 1 && std::string(c.label) == "after a large part") {
        mail += Base64Part(name, large);
      } else {
        mail += PlainPart(name, "content " + std::to_string(i));
      }
      // A text part that would join the body after the failing part.
      if (i == c.failing + 1) mail += "--p\r\nContent-Type: text/plain\r\n\r\nlate text\r\n";
      if (i >= c.failing) continue;
      items.push_back("File: " + out.File(name));
      files[name] = i == 1 && std::string(c.label) == "after a large part" ? large : "content " + std::to_string(i);
    }
    mail += "--p--\r\n";
    FailingWrites failing;
    auto got = RunVmime(dir, "GET", mail, Folder(out, c.prefix).c_str());
    EXPECT_EQ(got.error, "file can't create") << c.label;
    EXPECT_EQ(got.count, static_cast<int>(items.size())) << c.label;
    EXPECT_EQ(got.items, items) << c.label;
    EXPECT_EQ(FolderFiles(out.path()), files) << c.label;
  }
}

TEST_P(VmimeOutput, FileThatCannotBeMadeEndsTheDecodingAtItsPart) {
  // The failing part comes after files whose making was handed on: they
  // keep their items and bytes, and no later part's file is made.
  enum Kind { kFolders, kNoRoomToNumber, kNameTooLong };
  struct Case {
    const char* label;
    const char* prefix;
    int parts;
    int failing;
    Kind kind;
  } cases[] = {
      {"a folder of its name and of its generated name", "", 5, 2, kFolders},
      {"the 30th of 60 where folders are", "", 60, 29, kFolders},
      {"no room for the numbered name", ">", 6, 3, kNoRoomToNumber},
      {"no room to move what is there", "<", 6, 3, kNoRoomToNumber},
      {"a name longer than a path", "", 6, 3, kNameTooLong},
      {"a name longer than a path, numbered", ">", 6, 3, kNameTooLong},
  };
  for (const Case& c : cases) {
    TempDir dir, out;
    std::string folder = out.path();
    std::string failingName = "taken.bin";
    std::vector<std::string> folders;
    Files files;
    if (c.kind == kFolders) {
      // The body is leaf 1, so part i is leaf i + 2.
      folders = {out.File(failingName), out.File("part" + std::to_string(c.failing + 2) + ".bin")};
      for (const std::string& f : folders) ASSERT_TRUE(platform::MakeFolder(f.c_str()));
    } else if (c.kind == kNoRoomToNumber) {
      // The folder is named with "." steps so that the failing part's path
      // fills the path buffer exactly: its numbered name cannot fit.
      if ((kOutputPathSize - 1 - folder.size() - failingName.size()) % 2 != 0) failingName = "taken1.bin";
      while (folder.size() + failingName.size() < static_cast<size_t>(kOutputPathSize - 1)) {
        folder += std::string(".") + platform::kPathSeparator;
      }
      WriteWholeFile(out.File(failingName), "was there");
      files[failingName] = "was there";
    } else {
      failingName = std::string(kOutputPathSize, 'n') + ".bin";
    }
    std::string mail = kHeader;
    Items items = kHeaderItems;
    for (int i = 0; i < c.parts; ++i) {
      const std::string name = i == c.failing ? failingName : "f" + std::to_string(i) + ".bin";
      mail += PlainPart(name, "content " + std::to_string(i));
      if (i >= c.failing) continue;
      items.push_back("File: " + folder + name);
      files[name] = "content " + std::to_string(i);
    }
    mail += "--p--\r\n";
    folder.pop_back();  // VMIME adds the separator
    auto got = RunVmime(dir, "GET", mail, (c.prefix + folder).c_str());
    EXPECT_EQ(got.error, "file can't create") << c.label;
    EXPECT_EQ(got.items, items) << c.label;
    for (const std::string& f : folders) EXPECT_TRUE(platform::RemoveFolder(f.c_str())) << c.label;
    EXPECT_EQ(FolderFiles(out.path()), files) << c.label;
  }
}

}  // namespace

namespace {

// The working folder is swapped while the decoding runs: at the write of
// the bytes "SWAP" the folder is renamed and another put at its name (a
// link to a decoy where links can be made, else a new folder).
struct Swap {
  std::string folder, moved, decoy;
  bool done = false;
  bool renamed = false;  // Windows keeps a folder held in place
};
Swap* g_swap = nullptr;

bool SwapAtMarkedWrite(platform::FileHandle file, const void* data, unsigned long size) {
  if (g_swap != nullptr && !g_swap->done && size >= 4 && std::memcmp(data, "SWAP", 4) == 0) {
    g_swap->done = true;
    g_swap->renamed = platform::RenameFile(g_swap->folder.c_str(), g_swap->moved.c_str());
    if (g_swap->renamed && !platform::MakeSymbolicLink(g_swap->decoy.c_str(), g_swap->folder.c_str())) {
      platform::MakeFolder(g_swap->folder.c_str());
    }
  }
  return platform::WriteFile(file, data, size);
}

}  // namespace

TEST_P(VmimeOutput, FolderSwappedMidRunGetsNoFile) {
  TempDir mail, parent, decoy;
  Swap swap;
  swap.folder = parent.File("out");
  swap.moved = parent.File("moved");
  swap.decoy = decoy.path();
  ASSERT_TRUE(platform::MakeFolder(swap.folder.c_str()));
  std::string message = kHeader + PlainPart("first.bin", "SWAP");
  for (int i = 0; i < 8; ++i) message += PlainPart("later" + std::to_string(i) + ".bin", "x");
  message += "--p--\r\n";
  g_swap = &swap;
  SetOutputWriteForTesting(SwapAtMarkedWrite);
  auto got = RunVmime(mail, "GET", message, swap.folder.c_str());
  SetOutputWriteForTesting(nullptr);
  g_swap = nullptr;
  ASSERT_TRUE(swap.done);
  // Nothing reaches what was put in the folder's place.
  EXPECT_EQ(FolderFiles(decoy.path()), Files{});
  const bool linked = platform::NameKind(swap.folder.c_str()) == 2;
  if (!swap.renamed) {
    // The folder held could not be moved: every file is in it.
    EXPECT_EQ(FolderFiles(swap.folder + platform::kPathSeparator).size(), 9u);
    platform::RenameFile(swap.folder.c_str(), swap.moved.c_str());
  } else if (linked) {
    // Held by its descriptor, the folder gets every file under its new name.
    EXPECT_EQ(FolderFiles(swap.moved + platform::kPathSeparator).size(), 9u);
    platform::RemoveFile(swap.folder.c_str());
  } else {
    EXPECT_EQ(FolderFiles(swap.folder + platform::kPathSeparator), Files{});
    platform::RemoveFolder(swap.folder.c_str());
  }
  for (const auto& file : FolderFiles(swap.moved + platform::kPathSeparator)) {
    platform::RemoveFile((swap.moved + platform::kPathSeparator + file.first).c_str());
  }
  platform::RemoveFolder(swap.moved.c_str());
}
