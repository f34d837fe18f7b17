// ReadMail: the selector table over one multipart message, and the texts it
// gives for failures.
#include "read/read_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "support/loaded_library.h"
#include "support/read_mail_support.h"
#include "support/test_support.h"

namespace {

using read_testing::Crlf;
using testing_support::TempDir;

// The text part comes first, then one attachment in base64 and one without a transfer encoding.
// Received stands twice so that a selector naming it once can be seen to pick both.
const char kMail[] =
    "Received: from a\n"
    "Received: from b\n"
    "From: Yamada <yamada@example.org>\n"
    "Subject: Report\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain\n"
    "\n"
    "Hello\n"
    "--b\n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "SGVsbG8=\n"
    "--b\n"
    "Content-Type: application/octet-stream; name=\"b.bin\"\n"
    "\n"
    "data\n"
    "--b--\n";

// What ReadMail gave, unpacked. A failure is a plain string and not an array, so array has to be
// checked too: a list of one item and a failure text look the same in texts.
struct Result {
  bool array = false;
  std::vector<std::string> texts;  // the elements, or the one failure text
};

// Turns a wide result into host text for comparison with the literals here. The buffer has two
// bytes for each wide character and one for the closing zero, so "Hello" gets 11; the closing zero
// matters because out is read as a C string. A conversion that gives nothing becomes an empty
// string.
std::string Host(com::BSTR text) {
  std::vector<char> out(com::SysStringLen(text) * 2 + 1);
  int n = platform::WideToAnsi(text, -1, out.data(), static_cast<int>(out.size()));
  return n > 0 ? std::string(out.data()) : std::string();
}

// Calls ReadMail as a host would, with three byte strings passed by address, and gives back copies
// of the texts. The caller keeps ownership of the arguments and also owns the result, so all four
// are released here.
Result Read(const std::string& file, const std::string& selector, const std::string& folder) {
  com::BSTR f = AnsiToByteBstr(file.c_str());
  com::BSTR s = AnsiToByteBstr(selector.c_str());
  com::BSTR d = AnsiToByteBstr(folder.c_str());
  com::VARIANT v = ReadMail(&f, &s, &d);
  Result r;
  if (v.vt == com::VT_BSTR) {
    r.texts.push_back(Host(v.bstrVal));
  } else {
    EXPECT_EQ(v.vt, com::VT_ARRAY | com::VT_VARIANT);
    r.array = true;
    // The result is a one-dimensional array of VARIANTs, each holding a string, so the elements
    // can be walked as a plain C array up to the bound of the first dimension.
    com::VARIANT* items = static_cast<com::VARIANT*>(v.parray->pvData);
    for (uint32_t i = 0; i < v.parray->rgsabound[0].cElements; ++i) r.texts.push_back(Host(items[i].bstrVal));
  }
  // Must come after the loop: the strings belong to the VARIANT, and Host has copied them by now.
  com::VariantClear(&v);
  for (com::BSTR b : {f, s, d}) com::SysFreeString(b);
  return r;
}

// Gives every test its own folder with kMail in mail.txt and an empty folder "out" for the
// attachments.
class ReadMailTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on both the mail
  // and the folder.
  void SetUp() override {
    mail_ = dir_.File("mail.txt");
    ASSERT_TRUE(testing_support::WriteWholeFile(mail_, Crlf(kMail)));
    ASSERT_TRUE(platform::MakeFolder(out_.c_str()));
  }
  // The attachments go first so that the folder is empty when it is removed. Results are not
  // checked, since several tests write neither file.
  void TearDown() override {
    for (const char* name : {"a.bin", "b.bin"}) platform::RemoveFile((out_ + testing_support::Separator() + name).c_str());
    platform::RemoveFolder(out_.c_str());
  }
  // The item expected for a saved attachment: it carries the full path, not just the name.
  std::string File(const char* name) const { return "File: " + out_ + testing_support::Separator() + name; }

  // Has to stay ahead of out_, whose initialiser calls dir_.File; members are initialised in the
  // order of declaration.
  TempDir dir_;
  std::string mail_;
  std::string out_ = dir_.File("out");
};

// Fields come in the order of the selector, not of the mail: "Subject:From:" puts Subject first
// although From stands earlier. Case does not matter, and one token picks every field of its name.
// Body and files follow unless "nobody:" or "nofile:" changes that; "nobody:" alone gives an array
// without elements, which is still not a failure.
TEST_F(ReadMailTest, SelectorTable) {
  // The line end before the next delimiter is gone here, while the "nofile:" case below keeps it
  // as "Body: Hello\r\n".
  const std::string body = "Body: Hello";
  struct Case {
    const char* selector;
    std::vector<std::string> texts;
  } cases[] = {
      {"", {"Received: from a", "Received: from b", "From: Yamada <yamada@example.org>", "Subject: Report",
            "Content-Type: multipart/mixed; boundary=\"b\"", body, File("a.bin"), File("b.bin")}},
      {"Subject:From:", {"Subject: Report", "From: Yamada <yamada@example.org>", body, File("a.bin"), File("b.bin")}},
      // a missing field comes back as its name
      {"subject:X-Nothing:", {"Subject: Report", "X-Nothing:", body, File("a.bin"), File("b.bin")}},
      {"Received:", {"Received: from a", "Received: from b", body, File("a.bin"), File("b.bin")}},
      // a last token without a colon would have to equal a whole item
      {"Subject:Report", {"Subject: Report", "Report", body, File("a.bin"), File("b.bin")}},
      {"Subject:nobody:", {"Subject: Report"}},
      {"nobody:", {}},
      // nothing written; the raw first part and the attachment names
      {"Subject:nofile:", {"Subject: Report", "nofile:", "Body: Hello\r\n", "File: a.bin", "File: b.bin"}},
  };
  // All cases share out_, so after the first one a.bin and b.bin are already there and the same
  // paths are still expected.
  for (const Case& c : cases) {
    Result r = Read(mail_, c.selector, out_);
    EXPECT_TRUE(r.array) << c.selector;
    EXPECT_EQ(r.texts, c.texts) << c.selector;
  }
}

// "subject:" was asked for in lower case, but the missing field is given as "Subject:", unlike
// X-Nothing above, which comes back as typed. The body of a mail without parts has no delimiter
// after it and keeps its last line end.
TEST_F(ReadMailTest, MissingSubjectComesBackCapitalised) {
  std::string plain = dir_.File("plain.txt");
  ASSERT_TRUE(testing_support::WriteWholeFile(plain, Crlf("From: a@example.org\n\nHi\n")));
  Result r = Read(plain, "subject:", out_);
  EXPECT_EQ(r.texts, (std::vector<std::string>{"Subject:", "Body: Hi\r\n"}));
}

TEST_F(ReadMailTest, AttachmentsGoToTheTemporaryFolderWithoutAFolder) {
  testing_support::PrivateTempFolder temp;
  Result r = Read(mail_, "Subject:", "");
  // Subject, body and two files. It is an ASSERT because texts[2] is read below.
  ASSERT_EQ(r.texts.size(), 4u);
  EXPECT_EQ(testing_support::ReadWholeFile(temp.path() + "a.bin"), "Hello");
  EXPECT_EQ(r.texts[2], "File: " + temp.path() + "a.bin");
  // TearDown cleans only out_, so the files in the temporary folder are removed here, while temp
  // still exists.
  platform::RemoveFile((temp.path() + "a.bin").c_str());
  platform::RemoveFile((temp.path() + "b.bin").c_str());
}

TEST_F(ReadMailTest, AnAttachmentThatCannotBeWrittenStillGivesTheItems) {
  std::string blocked = out_ + testing_support::Separator() + "a.bin";
  ASSERT_TRUE(platform::MakeFolder(blocked.c_str()));  // a folder where the file would go
  Result r = Read(mail_, "Subject:", out_);
  // Removed before the checks, which may end the test early; TearDown removes a.bin only as a file
  // and would then find out_ not empty.
  platform::RemoveFolder(blocked.c_str());
  EXPECT_TRUE(r.array);
  // Only the subject and the body are fixed; what is listed for the attachments is left open.
  ASSERT_GE(r.texts.size(), 2u);
  EXPECT_EQ(r.texts[0], "Subject: Report");
  EXPECT_EQ(r.texts[1], "Body: Hello");
}

// A missing file and an empty name give the same text. The third call names a mail that exists, so
// only the folder can be the cause of its failure.
TEST_F(ReadMailTest, FailuresAreTexts) {
  EXPECT_EQ(Read(dir_.File("missing.txt"), "", out_).texts, std::vector<std::string>{"invalid file name"});
  EXPECT_EQ(Read("", "", out_).texts, std::vector<std::string>{"invalid file name"});
  Result r = Read(mail_, "", dir_.File("no-folder"));
  EXPECT_FALSE(r.array);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Path is not Directory"});
  // Null pointers for all three arguments must also give a text; which one is not fixed.
  com::VARIANT none = ReadMail(nullptr, nullptr, nullptr);
  EXPECT_EQ(none.vt, com::VT_BSTR);
  com::VariantClear(&none);
}

// More tokens than the tables hold are left out rather than written past
// them: 100 colons, and 300 repeated fields selected.
TEST(SelectItems, ExtraTokensAndEntriesAreIgnored) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "X" + std::to_string(i) + ":";
  std::vector<std::string> texts = {"Subject: a", "Body: b"};
  std::vector<char*> items;
  for (std::string& t : texts) items.push_back(&t[0]);
  // Receives numbers, not texts. A positive entry is the number of an item counted from 1; a
  // negative one marks a missing name and holds its place in the selector, also counted from 1, so
  // that neither kind can be 0.
  int entries[kMaxSelection];
  int n = SelectItems(many.c_str(), items.data(), 2, entries);
  EXPECT_EQ(n, kMaxSelectorTokens - 1 + 1);  // 63 missing names and the body
  // Ten names of 3 characters and 52 of 4 stand before "X62:", which puts it at offset 238, so the
  // entry is -239.
  EXPECT_EQ(entries[62], -(static_cast<int>(many.find("X62:")) + 1));

  std::vector<std::string> fields(300, "Received: x");
  std::vector<char*> pointers;
  for (std::string& f : fields) pointers.push_back(&f[0]);
  n = SelectItems("Received:", pointers.data(), 300, entries);
  EXPECT_EQ(n, kMaxSelection);
  // Entries are filled in item order, so the last one that fits holds the number kMaxSelection and
  // the remaining fields are dropped.
  EXPECT_EQ(entries[kMaxSelection - 1], kMaxSelection);
}

// A host reaches ReadMail by its exported name; the array comes back through
// the stdcall result pointer on Windows.
TEST_F(LoadedLibrary, ReadMailThroughItsExportedName) {
  using ReadMailFunction = com::VARIANT(VEXOR_STDCALL*)(com::BSTR*, com::BSTR*, com::BSTR*);
  auto readMail = Find<ReadMailFunction>("ReadMail");
  ASSERT_NE(readMail, nullptr);
  TempDir dir;
  ASSERT_TRUE(testing_support::WriteWholeFile(dir.File("m.txt"), Crlf("Subject: hi\nFrom: a\n\nbody\n")));
  com::BSTR f = AnsiToByteBstr(dir.File("m.txt").c_str());
  // Selects one field and turns the body and the files off, so the empty folder name writes
  // nothing to the temporary folder.
  com::BSTR s = AnsiToByteBstr("From:nobody:");
  com::BSTR d = AnsiToByteBstr("");
  com::VARIANT v = readMail(&f, &s, &d);
  ASSERT_EQ(v.vt, com::VT_ARRAY | com::VT_VARIANT);
  ASSERT_EQ(v.parray->rgsabound[0].cElements, 1u);
  EXPECT_EQ(Host(static_cast<com::VARIANT*>(v.parray->pvData)[0].bstrVal), "From: a");
  com::VariantClear(&v);
  for (com::BSTR b : {f, s, d}) com::SysFreeString(b);
}

}  // namespace

namespace {

// The scripting family in UTF-8 host text: argument BSTRs hold UTF-8 bytes,
// the result's wide strings every character, the files the names given.
TEST(ReadMailUtf8Host, WideResultsKeepEveryCharacter) {
  // Lasts until the end of the test, so it covers the folder name, the call and the check of the
  // saved file, and other tests keep their own host charset.
  testing_support::ScopedHostCharset mode("UTF-8");
  using testing_support::Utf8;
  TempDir dir;
  const std::string mail = dir.File("mail.txt");
  ASSERT_TRUE(testing_support::WriteWholeFile(
      mail, Crlf("Subject: =?UTF-8?B?UsOpc3Vtw6kg8J+YgA==?=\nContent-Type: multipart/mixed; boundary=b\n\n"
                 "--b\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" +
                 Utf8(u"Ελληνικά 𠮷") +
                 "\n--b\nContent-Type: application/octet-stream\n"
                 "Content-Disposition: attachment; filename*=UTF-8''%F0%A0%AE%B7.bin\n"
                 "Content-Transfer-Encoding: base64\n\nSGVsbG8=\n--b--\n")));
  const std::string out = dir.File(Utf8(u"出力 é"));
  ASSERT_TRUE(platform::MakeFolder(out.c_str()));
  com::BSTR f = AnsiToByteBstr(mail.c_str());
  com::BSTR s = AnsiToByteBstr("Subject:");
  com::BSTR d = AnsiToByteBstr(out.c_str());
  com::VARIANT v = ReadMail(&f, &s, &d);
  ASSERT_EQ(v.vt, com::VT_ARRAY | com::VT_VARIANT);
  std::vector<std::u16string> texts;
  com::VARIANT* items = static_cast<com::VARIANT*>(v.parray->pvData);
  for (uint32_t i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
    // Taken as wide strings without going through Host, so a character lost in a conversion to
    // host text cannot be hidden. Characters such as 𠮷 take two wide units, and both must arrive.
    texts.emplace_back(reinterpret_cast<const char16_t*>(items[i].bstrVal));
  }
  com::VariantClear(&v);
  for (com::BSTR b : {f, s, d}) com::SysFreeString(b);
  std::u16string file;
  // out is UTF-8 bytes but the File item is wide, so the expected path is built by converting the
  // folder and adding the separator and the name.
  utf8::AppendWide(out.data(), out.size(), &file);
  file += static_cast<char16_t>(testing_support::Separator());
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Subject: Résumé 😀", u"Body: Ελληνικά 𠮷",
                                                u"File: " + file + u"𠮷.bin"}));
  // On disk the attachment is found under the UTF-8 bytes of the same name.
  const std::string saved = out + testing_support::Separator() + Utf8(u"𠮷.bin");
  EXPECT_EQ(testing_support::ReadWholeFile(saved), "Hello");
  platform::RemoveFile(saved.c_str());
  platform::RemoveFolder(out.c_str());
}

}  // namespace
