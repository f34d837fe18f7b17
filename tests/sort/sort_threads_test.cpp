// A sort whose files are looked at by several threads gives what one thread
// gives: the same names in the same order, over a folder with everything a
// sort passes over or ties on.
#include "sort/sort_mail.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/special_paths.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteWholeFile;

constexpr int kHelpers = 3;

std::vector<std::string> Sorted(const std::string& folder, const char* key, unsigned flags, const char* filter,
                                int remove, int helpers) {
  int count = -1;
  char** names = SortFolder(&count, folder.c_str(), key, flags, filter, remove, helpers);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) {
    result.push_back(names[i]);
    platform::FreeHostBlock(names[i]);
  }
  platform::FreeHostBlock(names);
  return result;
}

// File i: mostly dated mail, with runs of equal dates and subjects (ties
// the quicksort leaves in an order of its own), Japanese subjects, and
// files the sort leaves out: no colon, empty, only a body.
std::string MailNumber(int i) {
  switch (i % 50) {
    case 3: return "no colon in this header line\r\n\r\nbody\r\n";
    case 5: return "";
    case 7: return "\r\nonly a body\r\n";
    case 9: return "Subject: no date " + std::to_string(i) + "\r\n\r\nbody\r\n";
  }
  const std::string date = i % 7 == 0 ? "Tue, 1 Dec 2026 10:00:00 +0900"
                                      : "Mon, " + std::to_string(1 + i % 28) + " Jun 20" + std::to_string(10 + i % 13) +
                                            " " + std::to_string(10 + i % 11) + ":0" + std::to_string(i % 10) +
                                            ":00 " + (i % 2 ? "+0000" : "-0500");
  const std::string subject = i % 5 == 0   ? "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?="  // 会議
                              : i % 5 == 1 ? "weekly report"
                              : i % 5 == 2 ? "=?UTF-8?B?44Ki44K144OD44OG?="  // アサッテ
                                           : "Re: plan " + std::to_string(i % 3);
  const std::string from = i % 4 == 0 ? "Yamada <yamada@example.org>" : "suzuki@example.org";
  return "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date + "\r\n\r\nbody " + std::to_string(i % 6) +
         "\r\n";
}

class SortThreads : public testing::Test {
 protected:
  static constexpr int kFiles = 400;

  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(WriteWholeFile(dir.File("m" + std::to_string(i) + ".txt"), MailNumber(i)));
    ASSERT_TRUE(WriteWholeFile(dir.File(".hidden.txt"), MailNumber(1)));
    ASSERT_TRUE(platform::MakeFolder(dir.File("sub").c_str()));
    special = testing_support::SpecialPaths(dir.path());
    for (int i = 0; i < 5; ++i) {
      gone.push_back(std::make_unique<testing_support::UnopenableName>(dir.File("gone" + std::to_string(i) + ".txt")));
    }
  }
  void TearDown() override { platform::RemoveFolder(dir.File("sub").c_str()); }
  std::string Folder() const { return dir.path().substr(0, dir.path().size() - 1); }

  TempDir dir;
  std::vector<testing_support::SpecialPath> special;
  std::vector<std::unique_ptr<testing_support::UnopenableName>> gone;
};

TEST_F(SortThreads, SameNamesInTheSameOrderAsOneThread) {
  struct Request {
    const char* key;
    unsigned flags;
    const char* filter;
  } requests[] = {
      {"Date:", 0, ""},
      {"Date:", kSortDescending, "Subject:=report"},
      {"Subject:", 0, ""},
      {"Subject:", kSortWithCase, "From:!yamada"},
      {"", 0, ""},
      {"Body:", 0, "Date:=2026"},
  };
  for (const char* charset : {"Shift_JIS", "UTF-8"}) {
    testing_support::ScopedHostCharset mode(charset);
    for (const Request& r : requests) {
      std::vector<std::string> one, many, chosen;
      ASSERT_TRUE(testing_support::FinishesWithoutHanging(
          [&] {
            one = Sorted(Folder(), r.key, r.flags, r.filter, 0, 0);
            many = Sorted(Folder(), r.key, r.flags, r.filter, 0, kHelpers);
            // Helpers started one by one as the scan finds more names.
            chosen = Sorted(Folder(), r.key, r.flags, r.filter, 0, -1);
          },
          special));
      EXPECT_FALSE(one.empty()) << charset << " " << r.key << " " << r.filter;
      EXPECT_EQ(many, one) << charset << " " << r.key << " " << r.filter;
      EXPECT_EQ(chosen, one) << charset << " " << r.key << " " << r.filter;
    }
  }
  // Every readable mail file with fields is there once, none of the others.
  std::vector<std::string> all = Sorted(Folder(), "", 0, "", 0, kHelpers);
  EXPECT_EQ(all.size(), static_cast<size_t>(kFiles - 3 * kFiles / 50));
}

TEST_F(SortThreads, RemovingKeepsTheOrderAndRemovesTheSelectedOnly) {
  const std::vector<std::string> expected = Sorted(Folder(), "Date:", 0, "Subject:=report", 0, 0);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Sorted(Folder(), "Date:", 0, "Subject:=report", 1, kHelpers), expected);
  for (const std::string& name : expected) EXPECT_EQ(platform::PathKind(dir.File(name).c_str()), -1) << name;
  EXPECT_TRUE(Sorted(Folder(), "Date:", 0, "Subject:=report", 0, kHelpers).empty());
  EXPECT_EQ(Sorted(Folder(), "Date:", 0, "", 0, kHelpers).size(), Sorted(Folder(), "Date:", 0, "", 0, 0).size());
}

}  // namespace
