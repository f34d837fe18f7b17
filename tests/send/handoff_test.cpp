/*
 * Checks the text file that hands a mail to a background sender, and the search for that sender's
 * program. BuildHandoff joins seven fields with line feeds, WriteHandoffFile stores them in a new
 * temporary file and ReadHandoff splits them again. The body comes last because it may hold line
 * ends of its own. The program is looked for either in one given folder or along PATH, and the
 * PATH test changes the variable for the whole process and puts it back at the end.
 */
#include "send/handoff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "platform/file_access.h"
#include "platform/platform.h"
#include "platform/search_path.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

// Copies by length rather than up to a terminator, and turns a null buffer into an empty string.
std::string Build(const char* log, const char* server, const char* to, const char* from,
                  const char* subject, const char* attachments, const char* body) {
  VCStr out;
  BuildHandoff(log, server, to, from, subject, attachments, body, out);
  return std::string(out.GetBuffer() ? out.GetBuffer() : "", static_cast<size_t>(out.GetLength()));
}

TEST(Handoff, SevenFieldsBodyLast) {
  // "日本" in Shift_JIS, whose second byte is no line end.
  const char* subject = "\x93\xfa\x96\x7b";
  EXPECT_EQ(Build("c:\\log.txt", "smtp:25", "a@x\tcc\tb@x", "me@x\tu:p", subject, "f.bin|n.bin",
                  "line 1\r\nline 2\n"),
            std::string("c:\\log.txt\nsmtp:25\na@x\tcc\tb@x\nme@x\tu:p\n") + subject +
                "\nf.bin|n.bin\nline 1\r\nline 2\n");
  // Null fields become empty but keep their separators: six line feeds stand between seven fields,
  // the last three of them empty.
  EXPECT_EQ(Build("l", "s", "a@x", "f@x", nullptr, nullptr, nullptr), "l\ns\na@x\nf@x\n\n\n");
}

TEST(Handoff, ReadsWhatWasWritten) {
  TempDir dir;
  // The blank line and the mixed line ends show that nothing after the sixth line feed is split or
  // converted.
  std::string body = "first\r\n\nsecond\nthird";
  ASSERT_TRUE(WriteWholeFile(dir.File("h.txt"), Build("log", "srv", "a@x", "f@x\tu:p\tcram-md5", "",
                                                       "a.txt\tb.txt", body.c_str())));
  HandoffFields f;
  ASSERT_TRUE(ReadHandoff(dir.File("h.txt").c_str(), &f));
  EXPECT_EQ(f.logFile, "log");
  EXPECT_EQ(f.server, "srv");
  EXPECT_EQ(f.to, "a@x");
  EXPECT_EQ(f.from, "f@x\tu:p\tcram-md5");
  EXPECT_EQ(f.subject, "");
  EXPECT_EQ(f.attachments, "a.txt\tb.txt");
  EXPECT_EQ(f.body, body);
}

TEST(Handoff, ShortOrMissingFileIsRefused) {
  TempDir dir;
  HandoffFields f;
  // Four line feeds give five fields, so the attachments and the body are absent and the read must
  // fail.
  ASSERT_TRUE(WriteWholeFile(dir.File("short.txt"), "log\nsrv\na@x\nf@x\nsubj"));
  EXPECT_FALSE(ReadHandoff(dir.File("short.txt").c_str(), &f));
  EXPECT_FALSE(ReadHandoff(dir.File("missing.txt").c_str(), &f));
}

TEST(Handoff, FileIsNewAndPrivate) {
  VCStr content;
  BuildHandoff("log", "srv", "a@x", "f@x\tuser:secret", "s", "", "body", content);
  char path[512];
  // A null return means success.
  ASSERT_EQ(WriteHandoffFile(content, path, sizeof path), nullptr);
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  EXPECT_EQ(std::string(path).rfind(temp, 0), 0u) << path;
  EXPECT_EQ(ReadWholeFile(path), "log\nsrv\na@x\nf@x\tuser:secret\ns\n\nbody");
  int others = platform::ReadableByOthers(path);
  // The file is removed before the skip below, which leaves the test at once and would leave it
  // behind.
  platform::RemoveFile(path);
  if (others < 0) GTEST_SKIP() << "who may read the file cannot be told here";
  EXPECT_EQ(others, 0);
}

TEST(BackgroundSender, LookedForInTheGivenFolderOnly) {
  TempDir dir;
  char found[512];
  EXPECT_FALSE(FindBackgroundSender(dir.path().c_str(), found, sizeof found));
  ASSERT_TRUE(WriteWholeFile(dir.File(BackgroundSenderName()), "x"));
  ASSERT_TRUE(FindBackgroundSender(dir.path().c_str(), found, sizeof found));
  EXPECT_EQ(std::string(found), dir.File(BackgroundSenderName()));
}

// The search path is looked at only in its absolute folders: an empty or
// relative entry would make the current folder choose the program.
TEST(BackgroundSender, SearchPathSkipsRelativeFolders) {
  char folder[1024];
  ASSERT_TRUE(platform::ModuleFolder(folder, sizeof folder));
  std::string absolute = std::string(folder) + "fake-sender";
  // The value is copied because changing PATH may invalidate the pointer from getenv. Afterwards
  // the pointer serves only to tell an unset PATH from an empty one.
  const char* saved = std::getenv("PATH");
  std::string old = saved != nullptr ? saved : "";
  std::string list = platform::kPathSeparator == '\\' ? ";" : ":";
  // From the test folder, where ctest runs the tests, ../bin is the folder
  // of the stand-in sender too.
  std::string relative = std::string("..") + platform::kPathSeparator + "bin" + platform::kPathSeparator + "fake-sender";
  char found[1024];
  // The leading separator makes an empty first entry; "." and the relative folder follow.
  ASSERT_TRUE(platform::SetEnv("PATH", (list + "." + list + relative).c_str()));
  EXPECT_FALSE(platform::FindOnSearchPath(BackgroundSenderName(), found, sizeof found));
  // The relative folder stands first, so a result in the absolute one shows that it was passed
  // over.
  ASSERT_TRUE(platform::SetEnv("PATH", (relative + list + absolute).c_str()));
  EXPECT_TRUE(platform::FindOnSearchPath(BackgroundSenderName(), found, sizeof found));
  EXPECT_EQ(std::string(found), absolute + platform::kPathSeparator + BackgroundSenderName());
  platform::SetEnv("PATH", saved != nullptr ? old.c_str() : nullptr);
}

}  // namespace
