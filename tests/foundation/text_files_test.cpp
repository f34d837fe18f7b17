#include "foundation/text_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/special_paths.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

std::vector<std::string> ReadLines(const std::string& path) {
  MappedTextFile file;
  file.Open(path.c_str());
  std::vector<std::string> lines;
  while (char* line = file.NextLine()) lines.push_back(line);
  return lines;
}

TEST(PathKind, FileFolderNothing) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("f.txt"), "x"));
  EXPECT_EQ(GetPathKind(dir.File("f.txt").c_str()), 1);
  EXPECT_EQ(GetPathKind(dir.path().c_str()), 0);
  EXPECT_EQ(GetPathKind(dir.File("missing").c_str()), -1);
}

// What the check saw may be swapped before the open: the open itself
// refuses, and never waits, whatever the path names.
TEST(PathKind, OnlyARegularFileIsAFileAndOnlyThatOpens) {
  TempDir dir;
  const std::vector<testing_support::SpecialPath> paths = testing_support::SpecialPaths(dir.path());
  for (const testing_support::SpecialPath& p : paths) {
    const char* path = p.path.c_str();
    EXPECT_EQ(GetPathKind(path), -1) << p.kind;
    struct Open {
      const char* what;
      platform::Access access;
      platform::Disposition disposition;
    } opens[] = {
        {"read", platform::Access::Read, platform::Disposition::OpenExisting},
        {"append", platform::Access::Write, platform::Disposition::OpenAlways},
        {"rewrite", platform::Access::Write, platform::Disposition::CreateAlways},
        {"read and write", platform::Access::ReadWrite, platform::Disposition::OpenExisting},
    };
    for (const Open& o : opens) {
      platform::FileHandle file = platform::kInvalidFile;
      EXPECT_TRUE(testing_support::FinishesWithoutHanging(
          [&] {
            platform::OpenOptions options;
            options.access = o.access;
            options.disposition = o.disposition;
            file = platform::OpenFile(path, options);
          },
          paths))
          << o.what << " " << p.kind;
      EXPECT_EQ(file, platform::kInvalidFile) << o.what << " " << p.kind;
      platform::CloseFile(file);
    }
    // The same through its folder held open (a device name stands in any
    // folder on Windows).
    const size_t cut = p.path.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? dir.path() : p.path.substr(0, cut);
    const std::string name = cut == std::string::npos ? p.path : p.path.substr(cut + 1);
    platform::FolderFiles files(folder.c_str());
    platform::FileHandle held = platform::kInvalidFile;
    EXPECT_TRUE(testing_support::FinishesWithoutHanging(
        [&] { held = files.Open(name.c_str(), platform::ReadingOptions()); }, paths))
        << p.kind;
    EXPECT_EQ(held, platform::kInvalidFile) << p.kind;
    platform::CloseFile(held);
    std::vector<std::string> lines;
    EXPECT_TRUE(testing_support::FinishesWithoutHanging([&] { lines = ReadLines(p.path); }, paths)) << p.kind;
    EXPECT_TRUE(lines.empty()) << p.kind;
    char log[512];
    std::snprintf(log, sizeof log, "%s", path);
    EXPECT_TRUE(testing_support::FinishesWithoutHanging([&] { AppendSharedLog(log, "line"); }, paths)) << p.kind;
  }
}

TEST(MappedTextFile, LineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR, LF and CR LF", std::string("a\r\n\rb\nc"), {"a", "", "b", "c"}},
      {"LF CR starts an empty line", "a\n\rb", {"a", "", "b"}},
      {"final line end", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR at the end", "a\r", {"a"}},
      {"two line ends", "\n\n", {"", ""}},
      {"NUL ends the string, not the line", std::string("ab\0cd\nx", 7), {"ab", "x"}},
      {"600 bytes in pieces", std::string(600, 'q'), {std::string(511, 'q'), std::string(89, 'q')}},
      {"511 bytes then CR LF", std::string(511, 'r') + "\r\nz", {std::string(511, 'r'), "z"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.File("lines.txt");
    ASSERT_TRUE(WriteWholeFile(path, c.bytes));
    EXPECT_EQ(ReadLines(path), c.lines) << c.name;
  }
}

// The lines of bytes as the reader gives them, byte by byte.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && end - at < MappedTextFile::kMaxLine && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.push_back(std::string(bytes.c_str() + at));
    lines.back().resize(std::min(lines.back().size(), end - at));
    at = end;
    if (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) {
      if (bytes[at++] == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    }
  }
  return lines;
}

// Files whose line ends, long lines or ends fall on the seams of the
// reader: the end of its first read, of the files it reads whole, and a
// mapped file.
struct SeamFile {
  const char* name;
  std::string bytes;
};
std::vector<SeamFile> SeamFiles() {
  const size_t first = MappedTextFile::kFirstRead, whole = MappedTextFile::kReadWholeLimit;
  struct Case {
    const char* name;
    size_t fill;       // filler lines up to here
    std::string seam;  // then these bytes
    size_t size;       // padded with 'z' lines to this size (0: no padding)
  };
  const Case cases[] = {
      {"CR LF split by the first read", first - 1, "\r\nnext", 0},
      {"a cut line across the first read", first - 300, std::string(900, 'x') + "\r\n", 0},
      {"a long line from 450 bytes before it", first - 450, std::string(600, 'x') + "\r\n", 0},
      {"the longest line with its CR before it and LF after", first - 512, std::string(511, 'w') + "\r\nafter", 0},
      {"a file of just the first read", first, "", first},
      {"the last byte of a read file is a CR", whole - 5, "tail\r", 0},
      {"a mapped file", whole, std::string(700, 'y') + "\n\nend", whole + 5000},
  };
  std::vector<SeamFile> files;
  for (const Case& c : cases) {
    std::string bytes;
    for (int i = 0; bytes.size() + 72 <= c.fill; ++i) bytes += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
    // The seam starts a line.
    const size_t rest = c.fill - bytes.size();
    bytes += rest >= 2 ? std::string(rest - 2, '-') + "\r\n" : std::string(rest, '\n');
    bytes += c.seam;
    while (c.size != 0 && bytes.size() + 3 < c.size) bytes += "zz\n";
    if (c.size != 0 && bytes.size() < c.size) bytes += std::string(c.size - bytes.size(), 'e');
    files.push_back(SeamFile{c.name, bytes});
  }
  return files;
}

// Small files are read, the first part first; larger ones are mapped. A
// line end, a long line or the file's end at those seams must not change a
// line.
TEST(MappedTextFile, LinesAcrossTheFirstReadAndInMappedFiles) {
  TempDir dir;
  for (const SeamFile& f : SeamFiles()) {
    std::string path = dir.File("seams.txt");
    ASSERT_TRUE(WriteWholeFile(path, f.bytes));
    EXPECT_EQ(ReadLines(path), SplitLines(f.bytes)) << f.name;
  }
}

// One reader opening file after file of a folder it holds, as a sort does,
// reads into the block of the files before: larger files after smaller,
// smaller after larger, and a tiny file after each, must give their own
// lines and nothing of the file before.
TEST(MappedTextFile, OneReaderFileAfterFileOfAFolder) {
  TempDir dir;
  std::vector<SeamFile> files = SeamFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(WriteWholeFile(dir.File("big" + std::to_string(i)), files[i].bytes));
  }
  ASSERT_TRUE(WriteWholeFile(dir.File("tiny"), "a\r\nb"));
  ASSERT_TRUE(WriteWholeFile(dir.File("empty"), ""));
  platform::FolderFiles folder(dir.path().substr(0, dir.path().size() - 1).c_str());
  MappedTextFile reader;
  auto lines = [&](const std::string& name) {
    reader.Open(folder, name.c_str());
    std::vector<std::string> read;
    while (char* line = reader.NextLine()) read.push_back(line);
    reader.Close();
    return read;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < files.size(); ++k) {
      const size_t i = pass == 0 ? k : files.size() - 1 - k;
      EXPECT_EQ(lines("big" + std::to_string(i)), SplitLines(files[i].bytes)) << files[i].name;
      EXPECT_EQ(lines("tiny"), (std::vector<std::string>{"a", "b"})) << "after " << files[i].name;
      EXPECT_TRUE(lines("empty").empty()) << "after " << files[i].name;
      EXPECT_TRUE(lines("missing").empty()) << "after " << files[i].name;
    }
  }
}

TEST(MappedTextFile, EmptyMissingAndClosed) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("empty.txt"), ""));
  EXPECT_TRUE(ReadLines(dir.File("empty.txt")).empty());
  EXPECT_TRUE(ReadLines(dir.File("missing.txt")).empty());
  ASSERT_TRUE(WriteWholeFile(dir.File("a.txt"), "one\ntwo\n"));
  MappedTextFile file;
  file.Open(dir.File("a.txt").c_str());
  ASSERT_NE(file.NextLine(), nullptr);
  file.Close();
  EXPECT_EQ(file.NextLine(), nullptr);
  MappedTextFile never;
  EXPECT_EQ(never.NextLine(), nullptr);
}

TEST(TextFileWriter, WritesFromTheFirstByteWithoutTruncating) {
  TempDir dir;
  std::string path = dir.File("w.txt");
  ASSERT_TRUE(WriteWholeFile(path, "0123456789"));
  TextFileWriter writer;
  ASSERT_NE(writer.Open(path.c_str()), platform::kInvalidFile);
  writer.Write("abc");
  writer.Close();
  writer.Write("ignored");
  EXPECT_EQ(ReadWholeFile(path), "abc3456789");
}

std::string Stamp(const platform::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

TEST(MakeUniqueFileName, InsertsSeparatorAndCounts) {
  TempDir dir;
  std::string folder = dir.path().substr(0, dir.path().size() - 1);  // no final separator
  // The clock may tick between preparing and asking: try again then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string base = dir.path() + Stamp(platform::Now());
    for (int i = 0; i < 100; ++i) {
      char n[8];
      std::snprintf(n, sizeof n, "%02d.txt", i);
      WriteWholeFile(base + n, "");
    }
    platform::MakeFolder((base + "100.txt").c_str());  // a folder does not take the name
    char out[512];
    MakeUniqueFileName(folder.c_str(), out, sizeof out);
    if (std::string(out).compare(0, base.size(), base) != 0) continue;
    EXPECT_EQ(std::string(out), base + "100.txt");
    WriteWholeFile(base + "100.txt.x", "");
    platform::RemoveFolder((base + "100.txt").c_str());
    WriteWholeFile(base + "100.txt", "");
    MakeUniqueFileName(dir.path().c_str(), out, sizeof out);
    if (std::string(out).compare(0, base.size(), base) != 0) continue;
    EXPECT_EQ(std::string(out), base + "101.txt");
    return;
  }
  FAIL() << "clock kept moving";
}

TEST(MakeUniqueFileName, FirstNameAndOverlongFolder) {
  TempDir dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string base = dir.path() + Stamp(platform::Now());
    char out[512];
    MakeUniqueFileName(dir.path().c_str(), out, sizeof out);
    if (std::string(out).compare(0, base.size(), base) != 0) continue;
    EXPECT_EQ(std::string(out), base + "00.txt");
    break;
  }
  std::string longFolder(600, 'd');
  char out[512];
  std::memset(out, 'X', sizeof out);
  MakeUniqueFileName(longFolder.c_str(), out, sizeof out);
  EXPECT_STREQ(out, "");
  char small[24];
  MakeUniqueFileName("folder", small, sizeof small);  // 6 + 1 + 15 + 6 does not fit
  EXPECT_STREQ(small, "");
}

TEST(MakeUniqueFileName, HintContinuesTheCounter) {
  // A burst of names with a hint: the same names as without, and a name
  // made by someone else meanwhile is still passed over.
  TempDir dir;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string base = dir.path() + Stamp(platform::Now());
    UniqueNameHint hint;
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
      char out[512];
      MakeUniqueFileName(dir.path().c_str(), out, sizeof out, &hint);
      made.push_back(out);
      WriteWholeFile(out, "");
      if (i == 1) WriteWholeFile(base + "02.txt", "");
    }
    if (made[0].compare(0, base.size(), base) != 0 || made[2].compare(0, base.size(), base) != 0) continue;
    EXPECT_EQ(made, (std::vector<std::string>{base + "00.txt", base + "01.txt", base + "03.txt"}));
    return;
  }
  FAIL() << "clock kept moving";
}

TEST(AppendSharedLog, LineFormatAndTruncation) {
  TempDir dir;
  std::string path = ">" + dir.File("log.txt");
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  ASSERT_TRUE(WriteWholeFile(dir.File("log.txt"), "old contents\r\n"));
  AppendSharedLog(buffer.data(), "begin");
  EXPECT_EQ(std::string(buffer.data()), dir.File("log.txt"));  // the '>' is gone
  AppendSharedLog(buffer.data(), "end");
  std::string log = ReadWholeFile(dir.File("log.txt"));
  char id[16];
  std::snprintf(id, sizeof id, "%06lu", platform::ThreadId());
  std::regex line(std::string(id) +
                  " \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}  begin\r\n" + id +
                  " \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}  end\r\n");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST(AppendSharedLog, OverlongTextIsCutInsideTheLine) {
  TempDir dir;
  std::string path = dir.File("long.txt");
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  std::string text(10000, 'L');
  AppendSharedLog(buffer.data(), text.c_str());
  std::string log = ReadWholeFile(path);
  ASSERT_GE(log.size(), 2u);
  EXPECT_LE(log.size(), kLogLineSize);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(log.find('\n'), log.size() - 1);
}

TEST(AppendSharedLog, MissingFolderWritesNothing) {
  TempDir dir;
  std::string path = dir.File("no-such-folder") + testing_support::Separator() + "log.txt";
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  AppendSharedLog(buffer.data(), "lost");
  EXPECT_EQ(GetPathKind(path.c_str()), -1);
}

TEST(AppendSharedLog, EightProcessesLoseNoLine) {
  TempDir dir;
  std::string log = dir.File("shared.txt");
  std::string program = testing_support::HelperProgram("vexor_log_writer");
  constexpr int kProcesses = 8;
  constexpr int kLines = 500;
  // Started without waiting so that they all write at once.
  std::vector<std::string> tags;
  for (int p = 0; p < kProcesses; ++p) tags.push_back("writer" + std::to_string(p));
  std::string count = std::to_string(kLines);
  for (int p = 0; p < kProcesses; ++p) {
    const char* args[] = {log.c_str(), count.c_str(), tags[p].c_str(), nullptr};
    ASSERT_EQ(platform::RunProgram(program.c_str(), args, false), 0) << program;
  }
  // Wait until every writer's lines are in, or give up after two minutes.
  std::map<std::string, std::set<int>> seen;
  for (int wait = 0; wait < 1200; ++wait) {
    seen.clear();
    std::string text = ReadWholeFile(log);
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    if (lines >= static_cast<size_t>(kProcesses * kLines)) break;
    platform::SleepMs(100);
  }
  std::string text = ReadWholeFile(log);
  std::regex line("\\d{6,} \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}  (writer\\d) (\\d+)");
  size_t start = 0, total = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "torn last line";
    std::smatch m;
    std::string one = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(one, m, line)) << "torn line: " << one;
    seen[m[1]].insert(std::stoi(m[2]));
    ++total;
    start = end + 2;
  }
  EXPECT_EQ(total, static_cast<size_t>(kProcesses * kLines));
  for (const std::string& tag : tags) EXPECT_EQ(seen[tag].size(), static_cast<size_t>(kLines)) << tag;
}

}  // namespace
