#include "send/send_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/platform.h"
#include "send/smtp_session.h"
#include "send/to_field.h"
#include "send/transfer_copy.h"
#include "support/special_paths.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

struct Entry {
  std::string text;
  int kind;
  bool operator==(const Entry& o) const { return text == o.text && kind == o.kind; }
};
std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << "{" << e.text << ", " << e.kind << "}"; }

TEST(ToField, ItemsAndKinds) {
  struct Case {
    std::string to;
    std::vector<Entry> entries;
    std::string contentType;
  } cases[] = {
      {"a@x\tcc\tb@x\tbcc\tc@x", {{"a@x", 1}, {"b@x", 2}, {"c@x", 3}}, ""},
      {"a@x\t>to:b@x\tc@x", {{"a@x", 1}, {"b@x", 1}, {"c@x", 1}}, ""},
      {"cc\ta@x\t>X-Priority: 1\tb@x", {{"a@x", 2}, {">X-Priority: 1", 5}, {"b@x", 1}}, ""},
      {"@Members\tbcc\ta@x", {{"@Members", 6}, {"a@x", 3}}, ""},
      {"@Members\ta@x", {{"@Members", 6}, {"a@x", 6}}, ""},
      {"CC\tReply-To\tr@x\ta@x", {{"r@x", 4}, {"a@x", 4}}, ""},
      {"a@x\t>cc:  b@x\tc@x\t>BCC:d@x", {{"a@x", 1}, {"b@x", 2}, {"c@x", 2}, {"d@x", 3}}, ""},
      {"a@x\t>content-type: text/html; charset=Shift_JIS",
       {{"a@x", 1}, {">content-type: text/html; charset=Shift_JIS", 5}},
       ": text/html; charset=Shift_JIS"},
      {">Content-Type: multipart/mixed\ta@x", {{">Content-Type: multipart/mixed", 5}, {"a@x", 1}}, ""},
      {"bcc\t>#test x\ta@x", {{">#test x", 5}, {"a@x", 1}}, ""},
      // A trailing switch word is an ordinary item: here it holds an '@'.
      {"a@x\tcc@y", {{"a@x", 1}, {"cc@y", 1}}, ""},
  };
  for (const Case& c : cases) {
    RecipientEntries entries;
    std::string contentType;
    bool has = false;
    char error[kSendErrorSize] = "";
    ASSERT_TRUE(ParseToField(c.to.c_str(), &entries, &contentType, &has, error)) << c.to << ": " << error;
    std::vector<Entry> got;
    for (int i = 0; i < entries.count(); ++i) got.push_back({entries.text(i), entries.kind(i)});
    EXPECT_EQ(got, c.entries) << c.to;
    EXPECT_EQ(contentType, c.contentType) << c.to;
    EXPECT_EQ(has, !c.contentType.empty()) << c.to;
  }
}

TEST(ToField, Errors) {
  std::string many;
  for (int i = 0; i < 4096; ++i) many += "a@x\t";
  struct Case {
    std::string to;
    std::string error;
  } cases[] = {
      {"@Members", "TO field invalid"},
      {"reply-to\tr@x", "TO field invalid only reply-to field"},
      {"a@x\tabc", "TO field invalid abc"},
      {"abc\ta@x", "TO field invalid abc"},
      {"a@x\t", "TO field invalid"},
      {"a@x\t\tb@x", "TO field invalid "},
      {"a@x\tcc", "TO field invalid cc"},
      {"a@x\t>to:  ", "TO field invalid"},
      {many + "b@x", "TO field tab over"},
      {"a@x\t" + std::string(200, 'q'), "TO field invalid " + std::string(62, 'q')},
      // A line break would start a command or header line of its own.
      {"a@x\r\nRCPT TO: <c@x>", "TO field invalid a@x\r\nRCPT TO: <c@x>"},
      {">X-A: 1\r\nBcc: c@x\ta@x", "TO field invalid >X-A: 1\r\nBcc: c@x"},
      {"a@x\t>#bcc /tmp/f\nx", "TO field invalid >#bcc /tmp/f\nx"},
  };
  for (const Case& c : cases) {
    RecipientEntries entries;
    std::string contentType;
    bool has = false;
    char error[kSendErrorSize] = "";
    EXPECT_FALSE(ParseToField(c.to.c_str(), &entries, &contentType, &has, error)) << c.to;
    EXPECT_EQ(error, c.error) << c.to;
  }
  RecipientEntries entries;
  std::string contentType;
  bool has = false;
  char error[kSendErrorSize] = "";
  EXPECT_TRUE(ParseToField((many.substr(0, many.size() - 1)).c_str(), &entries, &contentType, &has, error));
  EXPECT_EQ(entries.count(), 4096);
}

class SendChecks : public ::testing::Test {
 protected:
  // Every check passes before the session: a null socket is the first
  // thing left to refuse.
  std::string Run(const char* server, const char* to, const char* from, const char* subject = nullptr,
                  const char* body = nullptr, const char* attachments = nullptr) {
    char error[kSendErrorSize] = "untouched";
    int result = RunSendRequest(server, to, from, subject, body, attachments, error, nullptr);
    EXPECT_EQ(result, 0);
    return error;
  }
  TempDir dir;
};

TEST_F(SendChecks, FieldChecksInOrder) {
  ASSERT_TRUE(WriteWholeFile(dir.File("a.txt"), "x"));
  const std::string longTo(65537, 'a');
  const std::string longFrom(1025, 'f');
  const std::string longSubject(65537, 's');
  const std::string attachment = dir.File("a.txt") + "|name.txt";
  const std::string missing = dir.File("missing-file-with-a-rather-long-name-for-the-cut.bin");
  const std::string twoItems = dir.File("a.txt") + "\t" + missing;
  const std::string trailingTab = attachment + "\t";
  struct Case {
    const char *server, *to, *from, *subject, *attachments;
    std::string error;
  } cases[] = {
      {nullptr, "a@x", "f@x", nullptr, nullptr, "BAD Server or TO field"},
      {"", "a@x", "f@x", nullptr, nullptr, "BAD Server or TO field"},
      {"host", "", "f@x", nullptr, nullptr, "BAD Server or TO field"},
      {"evil\r\nRSET/host", "a@x", "f@x", nullptr, nullptr, "BAD Server or TO field"},
      {"host", longTo.c_str(), nullptr, nullptr, nullptr, "TO field too long"},
      {"host", "a@x", nullptr, nullptr, nullptr, "FROM field invalid"},
      {"host", "a@x", "", nullptr, nullptr, "FROM field invalid"},
      {"host", "a@x", longFrom.c_str(), nullptr, nullptr, "FROM field too long"},
      {"host", "a@x", "\tuser:pass", nullptr, nullptr, "FROM field invalid"},
      {"host", "a@x", "f@x\r\nRCPT TO: <b@x>", nullptr, nullptr, "FROM field invalid"},
      {"host", "a@x", "f@x\tuserpass", nullptr, nullptr, "SMTP AUTH password invalid"},
      {"host", "a@x", "f@x\tuser:pa\r\nss", nullptr, nullptr, "SMTP AUTH password invalid"},
      {"host", "a@x", "f@x\tuser:pass\tdigest-md5", nullptr, nullptr, "SMTP AUTH type invalid"},
      {"host", "a@x", "f@x\tuser:pass", longSubject.c_str(), nullptr, "SUBJ field too long"},
      {"host", "a@x", "f@x", nullptr, twoItems.c_str(), ("File notfound  " + missing).substr(0, 65)},
      {"host", "a@x", "f@x", nullptr, trailingTab.c_str(), "File notfound  "},
      {"host", "abc", "f@x", nullptr, attachment.c_str(), "TO field invalid abc"},
      // Every check passed: only the socket is missing.
      {"host", "a@x", "f@x\tuser:pass\tCRAM-MD5", "s", attachment.c_str(), "no socket"},
      {"host", "a@x", "f@x\tuser:pass\tLogin", "", nullptr, "no socket"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.server, c.to, c.from, c.subject, nullptr, c.attachments), c.error)
        << (c.server ? c.server : "null") << " / " << c.to << " / " << (c.from ? c.from : "null");
  }
  char* none = nullptr;
  EXPECT_EQ(RunSendRequest("host", "a@x", "f@x", nullptr, nullptr, nullptr, none, nullptr), 0);
}

TEST_F(SendChecks, TemporaryFileThatCannotBeMadeRefusesTheRequest) {
  ASSERT_TRUE(WriteWholeFile(dir.File("a.txt"), "x"));
  const std::string attachment = dir.File("a.txt");
  {
    // A temporary folder where no file can be created, even by root: POSIX
    // keeps a TMPDIR that names a folder; Windows takes TMP as it stands.
    testing_support::TempFolderOverride unwritable(VEXOR_TARGET_WINDOWS ? "C:\\vexor-no-such-folder\\"
                                                                      : "/proc/");
    EXPECT_EQ(Run("host", "a@x", "f@x", "s", "body", attachment.c_str()), "cannot create mail tempfile");
  }
  EXPECT_EQ(Run("host", "a@x", "f@x", "s", "body", attachment.c_str()), "no socket");
}

TEST_F(SendChecks, Options) {
  ASSERT_TRUE(WriteWholeFile(dir.File("file.txt"), "x"));
  ASSERT_TRUE(WriteWholeFile(dir.File("bcc.txt"), "# list\n\nb@x\n<c@x>\n"));
  ASSERT_TRUE(WriteWholeFile(dir.File("badbcc.txt"), "b@x\nnobody\n"));
  ASSERT_TRUE(WriteWholeFile(dir.File("mail.txt"), "Subject: s\r\n\r\nbody\r\n"));
  const std::string folder = dir.path().substr(0, dir.path().size() - 1);
  struct Case {
    std::string to;
    std::string error;
  } cases[] = {
      {"a@x\t>#test", "invalid option"},
      {"a@x\t>#test run", "no socket"},
      {"a@x\t>#save ab", "save invalid dir"},
      {"a@x\t>#save " + dir.File("file.txt"), "save invalid dir"},
      {"a@x\t>#save " + folder, "no socket"},
      {"a@x\t>#bcc " + dir.File("missing.txt"), "bcc file not found"},
      {"a@x\t>#bcc " + dir.File("badbcc.txt"), "bcc file invalid mail address"},
      {"a@x\t>#BCC " + dir.File("bcc.txt"), "no socket"},
      {"a@x\t>#xfr " + dir.File("missing.txt"), "transfer file not found"},
      {"a@x\t>#xfr " + dir.File("mail.txt"), "no socket"},
      {"a@x\t>#dReceived:", "no socket"},
      {"a@x\t>#delete-me", "no socket"},  // every option with a 'd' is "d"
      {"a@x\t>#log " + std::string(600, 'l'), "log file path too long"},
      {"a@x\t>#unknown", "invalid option"},
      {"a@x\t>#UTF8", "no socket"},
      {"a@x\t>#utf8 ", "invalid option"},
      // The first bad option in the field decides.
      {"a@x\t>#save ab\t>#nothing", "save invalid dir"},
      {"a@x\t>X-Bad", "TO field invalid"},
      {"a@x\t>X-Short:1", "TO field invalid"},
      {"a@x\t>X-Ok:12", "no socket"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run("host", c.to.c_str(), "f@x", "s", "body"), c.error) << c.to;
}

// A FIFO would hold the open for ever and /dev/zero would grow the message
// file without end: every file the request reads must be a regular file.
TEST_F(SendChecks, PathsThatAreNoRegularFileAreRefusedAtOnce) {
  testing_support::PrivateTempFolder temp;
  const std::vector<testing_support::SpecialPath> paths = testing_support::SpecialPaths(dir.path());
  for (const testing_support::SpecialPath& p : paths) {
    struct Case {
      const char* what;
      std::string to, attachments, error;
    } cases[] = {
        {"attachment", "a@x", p.path, ("File notfound  " + p.path).substr(0, 65)},
        {"named attachment", "a@x", p.path + "|name.bin", ("File notfound  " + p.path + "|name.bin").substr(0, 65)},
        {"transfer file", "a@x\t>#xfr " + p.path, "", "transfer file not found"},
        {"bcc file", "a@x\t>#bcc " + p.path, "", "bcc file not found"},
    };
    for (const Case& c : cases) {
      std::string error;
      EXPECT_TRUE(testing_support::FinishesWithoutHanging(
          [&] { error = Run("host", c.to.c_str(), "f@x", "s", "body", c.attachments.c_str()); }, paths))
          << c.what << " " << p.kind;
      EXPECT_EQ(error, c.error) << c.what << " " << p.kind;
    }
  }
  int left = 0;
  platform::ListFolder(
      temp.path().c_str(), [](const platform::FolderEntry&, void* n) { return ++*static_cast<int*>(n), true; },
      &left);
  EXPECT_EQ(left, 0) << "no temporary file is left behind";
}

class TransferCopy : public ::testing::Test {
 protected:
  std::string Copy(const std::string& mail, const std::vector<std::string>& drop, const char* subject,
                   std::string* error = nullptr) {
    EXPECT_TRUE(WriteWholeFile(dir.File("mail.txt"), mail));
    std::string path;
    char text[kSendErrorSize] = "";
    if (!MakeTransferCopy(dir.File("mail.txt").c_str(), drop, subject, &path, text)) {
      if (error != nullptr) *error = text;
      return "<failed>";
    }
    std::string bytes = ReadWholeFile(path);
    platform::RemoveFile(path.c_str());
    return bytes;
  }
  TempDir dir;
};

TEST_F(TransferCopy, HeaderLinesAndBody) {
  const std::string agent = "X-Mail-Agent: VEXOR DLL  Dec 17 2000  by Quarnby\r\n";
  const std::string mail =
      "Received: from a\r\n\tby b\r\nTo: old@x\r\n  more@x\r\nFrom: f@x\r\nX-Mailer: M\r\n"
      "Message-ID: <1@x>\r\nsubject: old\r\n folded\r\nMIME-Version: 1.0\r\n\r\nbody\r\n.\r\n.dot\n";
  EXPECT_EQ(Copy(mail, {"Received:"}, "new"),
            "From: f@x\r\nSubject: new\r\nMIME-Version: 1.0\r\n" + agent + "\r\nbody\r\n..\r\n..dot\r\n");
  EXPECT_EQ(Copy(mail, {}, nullptr),
            "Received: from a\r\n\tby b\r\nFrom: f@x\r\nsubject: old\r\n folded\r\nMIME-Version: 1.0\r\n" + agent +
                "\r\nbody\r\n..\r\n..dot\r\n");
  // Without a Subject line the given subject is added before the agent line.
  EXPECT_EQ(Copy("From: f@x\n\nbody", {}, "new"), "From: f@x\r\nSubject: new\r\n" + agent + "\r\nbody\r\n");
  // An empty name drops every header line.
  EXPECT_EQ(Copy("From: f@x\nX-A: 1\n\nbody", {""}, nullptr), agent + "\r\nbody\r\n");
  std::string error;
  EXPECT_EQ(Copy("Hello world\r\n\r\nbody", {}, nullptr, &error), "<failed>");
  EXPECT_EQ(error, "invalid transfer file");
}

}  // namespace
