// VSortMail and SortMail over small folders of saved mail files.
#include "sort/sort_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "platform/platform.h"
#include "sort/file_list.h"
#include "support/special_paths.h"
#include "support/test_support.h"

namespace {

using testing_support::HostText;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

// The headers come without a final line end: the first CR LF ends the last header line, the second
// makes the blank line before the body. Every mail made here has the same body, which the Body:
// filter test relies on.
std::string Mail(const std::string& headers) { return headers + "\r\n\r\nbody line\r\n"; }

std::string DatedMail(const std::string& date, const std::string& subject = "x",
                      const std::string& from = "a@example.org") {
  return Mail("From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date);
}

// Calls VSortMail as a host would and takes over what it returns: each name is copied, then its
// block is freed, then the array. A count that is still -1 makes the loop run zero times.
std::vector<std::string> Sort(const std::string& folder, const char* key, unsigned flags = 0,
                              const char* filter = "", int remove = 0) {
  int count = -1;
  char** names = VSortMail(&count, folder.c_str(), key, flags, filter, remove);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    result.push_back(names[i]);
    platform::FreeHostBlock(names[i]);
  }
  // Null is accepted only together with count 0, the result of an empty selection. A folder that
  // cannot be listed gives -1 and fails here, so tests of that case call VSortMail directly.
  if (names == nullptr) {
    EXPECT_EQ(count, 0);
  }
  platform::FreeHostBlock(names);
  return result;
}

// The names in the order the folder scan finds them, which depends on the file system. Tests take
// it as their starting point where the expected result follows from that order, so the folder must
// not change between this call and the sort.
std::vector<std::string> ScanOrder(const std::string& folder) {
  FileList files;
  ScanMailFolder(folder.c_str(), &files);
  std::vector<std::string> names;
  while (const char* n = files.Next()) names.push_back(n);
  return names;
}

// Googletest makes a new object for each test, so each one starts with an empty folder and no
// files carry over.
class SortMailTest : public testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) { ASSERT_TRUE(WriteWholeFile(dir.File(name), text)); }
  // The folder without its final separator, as hosts pass it.
  std::string Folder() const { return dir.path().substr(0, dir.path().size() - 1); }
  TempDir dir;
};

// The times are compared as instants, not as clock readings. Read without their zones, the three
// mails of 1 December would come as c (02:00), b (05:00), a (10:00), the exact reverse of the
// order expected.
TEST_F(SortMailTest, ByDateOldestFirstAcrossZonesAndReversed) {
  Write("a.txt", DatedMail("Tue, 1 Dec 2026 10:00:00 +0900"));  // 01:00 UTC
  Write("b.txt", DatedMail("Tue, 1 Dec 2026 05:00:00 +0000"));  // 05:00 UTC
  Write("c.txt", DatedMail("Tue, 1 Dec 2026 02:00:00 -0500"));  // 07:00 UTC
  Write("d.txt", DatedMail("Mon, 30 Nov 2026 23:59:59 +0000"));
  EXPECT_EQ(Sort(Folder(), "Date:"), (std::vector<std::string>{"d.txt", "a.txt", "b.txt", "c.txt"}));
  // The key is matched whatever its case: "date:" finds the Date field just as "Date:" does.
  EXPECT_EQ(Sort(Folder(), "date:", kSortDescending), (std::vector<std::string>{"c.txt", "b.txt", "a.txt", "d.txt"}));
  // An empty key sorts nothing, and the names stay as the scan found them.
  EXPECT_EQ(Sort(Folder(), ""), ScanOrder(Folder()));
}

// Each of the other entries is left out for a different reason: a name that starts with a dot, a
// header without a colon, a folder, and the special paths. Only mail.txt remains.
TEST_F(SortMailTest, OnlyMailFilesOfTheFolderItself) {
  Write("mail.txt", DatedMail("Tue, 1 Dec 2026 10:00:00 +0900"));
  Write(".hidden.txt", DatedMail("Tue, 1 Dec 2026 10:00:00 +0900"));
  Write("broken.txt", "no colon in this header line\r\n\r\nbody\r\n");
  ASSERT_TRUE(platform::MakeFolder((dir.path() + "sub").c_str()));
  // A FIFO among the files (POSIX) is passed over at once, not waited on.
  const std::vector<testing_support::SpecialPath> special = testing_support::SpecialPaths(dir.path());
  std::vector<std::string> sorted;
  EXPECT_TRUE(testing_support::FinishesWithoutHanging([&] { sorted = Sort(Folder(), "Date:"); }, special));
  EXPECT_EQ(sorted, (std::vector<std::string>{"mail.txt"}));
  platform::RemoveFolder((dir.path() + "sub").c_str());
}

TEST_F(SortMailTest, EmptyFolderAndNoFolder) {
  // An empty folder gives null with count 0; one that is not there (or is a
  // file) null with count -1, so a host tells the two apart.
  int count = -1;
  EXPECT_EQ(VSortMail(&count, Folder().c_str(), "Date:", 0, "", 0), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VSortMail(&count, dir.File("missing").c_str(), "Date:", 0, "", 0), nullptr);
  EXPECT_EQ(count, -1);
  Write("file.txt", DatedMail("Tue, 1 Dec 2026 10:00:00 +0900"));
  // The count is set to 0 again so that the -1 checked next must have been written by this call
  // and is not left from the one before.
  count = 0;
  EXPECT_EQ(VSortMail(&count, dir.File("file.txt").c_str(), "Date:", 0, "", 0), nullptr);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(VSortMail(&count, nullptr, "Date:", 0, "", 0), nullptr);
  EXPECT_EQ(count, -1);
  // Without a place for the count the call gives null, even though the folder holds a mail by now.
  EXPECT_EQ(VSortMail(nullptr, Folder().c_str(), "Date:", 0, "", 0), nullptr);
}

TEST_F(SortMailTest, FiltersSelect) {
  Write("1.txt", DatedMail("Tue, 1 Dec 2026 01:00:00 +0000", "Weekly REPORT", "Yamada <yamada@example.org>"));
  Write("2.txt", DatedMail("Tue, 1 Dec 2026 02:00:00 +0000", "lunch", "Suzuki <suzuki@example.org>"));
  Write("3.txt", Mail("Subject: report draft\r\nDate: Tue, 1 Dec 2026 03:00:00 +0000"));
  // The = form selects a field that contains the text, in either case: "Weekly REPORT" and "report
  // draft" both match.
  EXPECT_EQ(Sort(Folder(), "Date:", 0, "Subject:=report"), (std::vector<std::string>{"1.txt", "3.txt"}));
  // The ! form selects what does not contain the text. 3.txt has no From field at all and is
  // selected too.
  EXPECT_EQ(Sort(Folder(), "Date:", 0, "From:!yamada"), (std::vector<std::string>{"2.txt", "3.txt"}));
  // With ~ in the operator's place nothing is selected, though two subjects contain the word.
  EXPECT_TRUE(Sort(Folder(), "Date:", 0, "Subject:~report").empty());
  // The field name may end in a wildcard: Subj* reaches Subject.
  EXPECT_EQ(Sort(Folder(), "Date:", 0, "Subj*:=LUNCH"), (std::vector<std::string>{"2.txt"}));
  // The body can be filtered like a field. All three mails share the same body text, so all are
  // selected and only the descending date order shows.
  EXPECT_EQ(Sort(Folder(), "Date:", kSortDescending, "Body:=body line"),
            (std::vector<std::string>{"3.txt", "2.txt", "1.txt"}));
}

// The dates differ, but they play no part when Subject is the key: equal subjects are not put in
// date order.
TEST_F(SortMailTest, CaseFlagAndEqualValuesInTheQuicksortsOrder) {
  Write("p.txt", DatedMail("Tue, 1 Dec 2026 01:00:00 +0000", "Mail"));
  Write("q.txt", DatedMail("Tue, 1 Dec 2026 02:00:00 +0000", "mail"));
  Write("r.txt", DatedMail("Tue, 1 Dec 2026 03:00:00 +0000", "MAIL"));
  // With case: mail < Mail < MAIL (lower case first).
  EXPECT_EQ(Sort(Folder(), "Subject:", kSortWithCase), (std::vector<std::string>{"q.txt", "p.txt", "r.txt"}));
  // Without, all three are equal: three equal values end reversed (worked by
  // hand in the quicksort test), whatever order the folder gave them in.
  std::vector<std::string> scan = ScanOrder(Folder());
  // If the scan gives p, q, r, the result is r, q, p. Taking the expectation from the scan keeps
  // the test independent of the file system's order.
  EXPECT_EQ(Sort(Folder(), "Subject:"), (std::vector<std::string>{scan[2], scan[1], scan[0]}));
}

// The expected order is not that of the Shift_JIS codes. By code, the R of "Re: plan" would come
// before the two-byte Ａ, and hiragana before katakana; here both pairs stand the other way round.
TEST_F(SortMailTest, JapaneseSubjectsInBothEncodingsInTheSystemsOrder) {
  // ISO-2022-JP and EUC-JP encoded words, decoded to Shift_JIS by the listing.
  Write("kanji.txt", Mail("Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?="));   // 会議 (kanji)
  Write("hira.txt", Mail("Subject: =?EUC-JP?B?pKKktaTDpMY=?="));              // あさって
  Write("kata.txt", Mail("Subject: =?ISO-2022-JP?B?GyRCJSIlNSVDJUYbKEI=?=")); // アサッテ
  Write("latin.txt", Mail("Subject: =?EUC-JP?B?o8G+vsvc?="));                 // Ａ松本
  Write("ascii.txt", Mail("Subject: Re: plan"));
  // Latin letters, then kana (katakana before the same hiragana), then kanji.
  EXPECT_EQ(Sort(Folder(), "Subject:"),
            (std::vector<std::string>{"latin.txt", "ascii.txt", "kata.txt", "hira.txt", "kanji.txt"}));
}

TEST_F(SortMailTest, SubjectsInUtf8AndBig5AsShiftJis) {
  // The order the Japanese encodings give (kana, then kanji by code), and
  // filters match the Shift_JIS text.
  Write("kanji.txt", Mail("Subject: =?utf-8?b?5Lya6K2w?="));                              // 会議
  Write("hira.txt", Mail("Subject: =?UTF-8?Q?=E3=81=82=E3=81=95=E3=81=A3=E3=81=A6?="));  // あさって
  Write("kata.txt", Mail("Subject: =?utf-8?b?44Ki44K144OD44OG?="));                       // アサッテ
  Write("big5.txt", Mail("Subject: =?big5?b?pKSk5Q==?="));                                // 中文
  // The two kanji subjects follow their Shift_JIS codes: 会 is 89 EF and 中 is 92 86, so 会議 comes
  // before 中文.
  EXPECT_EQ(Sort(Folder(), "Subject:"), (std::vector<std::string>{"kata.txt", "hira.txt", "kanji.txt", "big5.txt"}));
  // The filter text is the Shift_JIS form of 中, so it matches only if the Big5 subject was
  // converted before the filter looked at it.
  EXPECT_EQ(Sort(Folder(), "Subject:", 0, "Subject:=\x92\x86"), (std::vector<std::string>{"big5.txt"}));
}

// The sort decodes only the fields that may give its key or its filter's
// field; what it selects and how it orders must stay what the whole
// listing gives.
TEST(SortMailFields, AsTheWholeListingGivesThem) {
  // Enough fields to go past the most items a listing gives, so that whatever follows them is cut
  // off. The Date of 2030 behind them is not seen: many.txt sorts as a file without a key, before
  // b.txt, where 2030 would have put it after.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "X-Field-" + std::to_string(i) + ": v\r\n";
  const std::string dated2024 = Mail("Date: Tue, 2 Jan 2024 00:00:00 +0000");
  struct File {
    const char* name;
    std::string text;
  };
  // One folder of files with the names expected from sorting it. In the cases of a.txt and c.txt
  // both dates in the file are earlier than the 2 January 2024 of b.txt, so standing after b.txt
  // shows that the first field which decodes to the key was used, and compared as text.
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* key;
    const char* filter;
    std::vector<std::string> sorted;
  } cases[] = {
      // "DATE: MON, ..." orders after "DATE: 2024/...", whatever a's real date.
      {"an encoded word that decodes into the key",
       {{"a.txt", Mail("=?us-ascii?Q?Date?=: Mon, 1 Jan 2024 00:00:00 +0000\r\nDate: Tue, 2 Jan 2018 00:00:00 +0000")},
        {"b.txt", dated2024}},
       "Date:", "", {"b.txt", "a.txt"}},
      {"an escape that decoding drops from the key",
       {{"c.txt", Mail("D\x1b(Bate: Mon, 1 Jan 2024 00:00:00 +0000\r\nDate: Tue, 2 Jan 2018 00:00:00 +0000")},
        {"b.txt", dated2024}},
       "Date:", "", {"b.txt", "c.txt"}},
      {"an encoded field name the filter looks for",
       {{"d.txt", Mail("=?us-ascii?Q?Subject?=: urgent\r\nSubject: calm")}, {"e.txt", Mail("Subject: calm")}},
       "Date:", "Subject:=urgent", {"d.txt"}},
      {"a key field past the most items the listing gives is not there",
       {{"many.txt", Mail(many + "Date: Tue, 2 Jan 2030 00:00:00 +0000")}, {"b.txt", dated2024}},
       "Date:", "", {"many.txt", "b.txt"}},
      {"a line without a colon joins the field before it, so the file is listed",
       {{"bad.txt", Mail(many + "no colon")}, {"b.txt", dated2024}}, "Date:", "", {"bad.txt", "b.txt"}},
      {"a file none of whose fields the sort looks at is listed, one without fields is not",
       {{"s.txt", Mail("Subject: no date")}, {"blank.txt", "\r\nbody only\r\n"}, {"b.txt", dated2024}},
       "Date:", "From:!x", {"s.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    // A folder for each case, since b.txt appears in several of them beside different files.
    TempDir dir;
    for (const File& f : c.files) ASSERT_TRUE(WriteWholeFile(dir.File(f.name), f.text));
    EXPECT_EQ(Sort(dir.path().substr(0, dir.path().size() - 1), c.key, 0, c.filter), c.sorted) << c.what;
  }
}

TEST_F(SortMailTest, DeleteRemovesTheSelectedFilesOnly) {
  Write("keep.txt", DatedMail("Tue, 1 Dec 2026 01:00:00 +0000", "keep"));
  Write("go1.txt", DatedMail("Tue, 1 Dec 2026 03:00:00 +0000", "old news"));
  Write("go2.txt", DatedMail("Tue, 1 Dec 2026 02:00:00 +0000", "news"));
  // The last argument removes the selected files, yet their names still come back in sorted order:
  // go2 (02:00) before go1 (03:00).
  EXPECT_EQ(Sort(Folder(), "Date:", 0, "Subject:=news", 1), (std::vector<std::string>{"go2.txt", "go1.txt"}));
  EXPECT_EQ(platform::PathKind(dir.File("go1.txt").c_str()), -1);
  EXPECT_EQ(platform::PathKind(dir.File("go2.txt").c_str()), -1);
  EXPECT_EQ(platform::PathKind(dir.File("keep.txt").c_str()), 1);
}

// Reads the array's items in place, so v must hold an array of Variants with string items, which
// callers check first, and must not be cleared until this returns.
std::vector<std::string> ArrayTexts(const com::VARIANT& v) {
  std::vector<std::string> texts;
  com::VARIANT* items = static_cast<com::VARIANT*>(v.parray->pvData);
  for (uint32_t i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
    char out[256] = {};
    platform::WideToAnsi(items[i].bstrVal, -1, out, sizeof out);
    texts.push_back(out);
  }
  return texts;
}

// The same for a Variant that holds a single string. The caller still owns v and clears it.
std::string Text(const com::VARIANT& v) {
  char out[256] = {};
  platform::WideToAnsi(v.bstrVal, -1, out, sizeof out);
  return out;
}

TEST_F(SortMailTest, ScriptingResults) {
  com::BSTR folder = AnsiToByteBstr(Folder().c_str());
  com::BSTR key = AnsiToByteBstr("Date:");
  com::BSTR filter = AnsiToByteBstr("");
  int32_t flags = kSortDescending, remove = 0;

  // An empty folder gives an empty string, not an array without items, so a script has to look at
  // the type before it indexes the result.
  com::VARIANT empty = SortMail(&folder, &key, &flags, &filter, &remove);
  ASSERT_EQ(empty.vt, com::VT_BSTR);
  EXPECT_EQ(Text(empty), "");
  com::VariantClear(&empty);

  Write("a.txt", DatedMail("Tue, 1 Dec 2026 01:00:00 +0000"));
  Write("b.txt", DatedMail("Tue, 1 Dec 2026 02:00:00 +0000"));
  com::VARIANT list = SortMail(&folder, &key, &flags, &filter, &remove);
  ASSERT_EQ(list.vt, com::VT_ARRAY | com::VT_VARIANT);
  EXPECT_EQ(ArrayTexts(list), (std::vector<std::string>{"b.txt", "a.txt"}));
  com::VariantClear(&list);

  com::BSTR missing = AnsiToByteBstr(dir.File("missing").c_str());
  // A failure is a string Variant as well: only its text tells it from the empty folder above.
  com::VARIANT error = SortMail(&missing, &key, &flags, &filter, &remove);
  ASSERT_EQ(error.vt, com::VT_BSTR);
  EXPECT_EQ(Text(error), "error not directory");
  com::VariantClear(&error);
  // With no arguments at all the folder counts as missing, and the error is the same.
  com::VARIANT none = SortMail(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Text(none), "error not directory");
  com::VariantClear(&none);
  // SortMail leaves its argument strings to the caller, which is why they could serve several
  // calls and are freed once here.
  for (com::BSTR b : {folder, key, filter, missing}) com::SysFreeString(b);
}

}  // namespace
