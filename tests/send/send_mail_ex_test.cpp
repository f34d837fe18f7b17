#include "send/send_mail_ex.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/com_values.h"
#include "platform/file_access.h"
#include "platform/platform.h"
#include "send/handoff.h"
#include "send/send_entry.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// The folder of the stand-in background sender, built beside the tests.
std::string FakeSenderFolder() {
  char folder[1024];
  if (!platform::ModuleFolder(folder, sizeof folder)) return "";
  return std::string(folder) + "fake-sender";
}

// What the stand-in wrote once started, or "" after about 20 seconds.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 400; ++i) {
    std::string text = ReadWholeFile(path);
    if (!text.empty()) return text;
    platform::SleepMs(50);
  }
  return "";
}

// Every hand-off file in the temporary folder, to see that none was added.
// Callers make the folder private first (PrivateTempFolder): tests running
// beside them compose messages in the shared one.
int CountTempFiles() {
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  int count = 0;
  platform::ListFolder(
      temp,
      [](const platform::FolderEntry& e, void* c) {
        std::string name = e.name;
        // MakeUniqueFileName's form: YYYYMMDD-hhmmssNN.txt
        if (!e.directory && name.size() >= 21 && name[8] == '-' && name.compare(name.size() - 4, 4, ".txt") == 0) {
          ++*static_cast<int*>(c);
        }
        return true;
      },
      &count);
  return count;
}

TEST(SendMailEx, FieldChecksInOrder) {
  struct Case {
    const char *log, *server, *to, *from, *subject, *attachments, *error;
  } cases[] = {
      {"", "s", "a@x", "f@x", nullptr, nullptr, "Logfile name invalid"},
      {nullptr, "s", "a@x", "f@x", nullptr, nullptr, "Logfile name invalid"},
      {"l", "", "a@x", "f@x", nullptr, nullptr, "Server name invalid"},
      {"l", "s", "ax", "f@x", nullptr, nullptr, "To field invalid"},
      {"l", "s", nullptr, "f@x", nullptr, nullptr, "To field invalid"},
      // '@' as the second byte of a Shift_JIS pair is no '@'.
      {"l", "s", "\x81@", "f@x", nullptr, nullptr, "To field invalid"},
      {"l", "s", "a@x", "", nullptr, nullptr, "From field invalid"},
      {"l", "", "ax", "", nullptr, nullptr, "Server name invalid"},
      // A LF would shift the fields after it in the hand-off file.
      {"l", "s", "a@x", "f@x", "subject\nc:\\secret.txt", nullptr, "Subject field invalid"},
      {"l", "s", "a@x\nb@x", "f@x", nullptr, nullptr, "To field invalid"},
      {"l", "s", "a@x", "f@x", nullptr, "a.txt\nb.txt", "Attachment field invalid"},
  };
  TempDir dir;
  testing_support::PrivateTempFolder temp;
  int before = CountTempFiles();
  for (const Case& c : cases) {
    EXPECT_STREQ(HandOffMessage(FakeSenderFolder().c_str(), c.log, c.server, c.to, c.from, c.subject, "body",
                                c.attachments),
                 c.error);
  }
  EXPECT_EQ(CountTempFiles(), before);
}

TEST(SendMailEx, HandOffFileAndSenderStart) {
  TempDir dir;
  std::string log = dir.File("log.txt");
  const char* body = "line 1\r\nline 2\r\n";
  ASSERT_STREQ(HandOffMessage(FakeSenderFolder().c_str(), log.c_str(), "127.0.0.1:25", "a@x\tcc\tb@x",
                              "me@x\tuser:secret\tcram-md5", "\x93\xfa\x96\x7b", body, nullptr),
               "");
  std::string seen = WaitForFile(log);
  ASSERT_EQ(seen.rfind("started:\n/d\n", 0), 0u) << seen;
  std::string handoff = seen.substr(std::string("started:\n/d\n").size());
  char temp[512];
  platform::TempFolder(temp, sizeof temp);
  EXPECT_EQ(handoff.rfind(temp, 0), 0u) << handoff;
  EXPECT_EQ(ReadWholeFile(handoff), log + "\n127.0.0.1:25\na@x\tcc\tb@x\nme@x\tuser:secret\tcram-md5\n" +
                                        "\x93\xfa\x96\x7b\n\n" + body);
  int others = platform::ReadableByOthers(handoff.c_str());
  platform::RemoveFile(handoff.c_str());
  if (others >= 0) {
    EXPECT_EQ(others, 0) << "the hand-off file carries the login";
  }
}

TEST(SendMailEx, MissingSenderLeavesNoFile) {
  TempDir dir;
  testing_support::PrivateTempFolder temp;
  int before = CountTempFiles();
  EXPECT_STREQ(HandOffMessage(dir.path().c_str(), dir.File("log.txt").c_str(), "s", "a@x", "f@x", nullptr,
                              nullptr, nullptr),
               BackgroundSenderCannotStart());
  EXPECT_EQ(CountTempFiles(), before);
}

TEST(SendMailEx, SenderThatWillNotRunLeavesNoFile) {
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteWholeFile(dir.File(BackgroundSenderName()), "not a program"));
  testing_support::PrivateTempFolder temp;
  int before = CountTempFiles();
  EXPECT_STREQ(HandOffMessage(dir.path().c_str(), dir.File("log.txt").c_str(), "s", "a@x", "f@x", nullptr,
                              nullptr, nullptr),
               BackgroundSenderCannotStart());
  EXPECT_EQ(CountTempFiles(), before);
}

TEST(SendMailEx, ScriptingEntryReturnsTheText) {
  com::BSTR log = AnsiToByteBstr("log.txt");
  com::BSTR server = AnsiToByteBstr("s");
  com::BSTR to = AnsiToByteBstr("nobody");
  com::BSTR from = AnsiToByteBstr("f@x");
  com::BSTR result = SendMailEx(&log, &server, &to, &from, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), com::SysStringByteLen(result)), "To field invalid");
  com::SysFreeString(result);
  com::BSTR nothing = nullptr;
  result = SendMailEx(&log, &server, &nothing, &from, &nothing, &nothing, &nothing);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), com::SysStringByteLen(result)), "To field invalid");
  com::SysFreeString(result);
  for (com::BSTR b : {log, server, to, from}) com::SysFreeString(b);
}

}  // namespace
