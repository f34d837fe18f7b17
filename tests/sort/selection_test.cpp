#include "sort/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::HostText;

// Items as the quick listing gives them, in writable copies.
struct Items {
  explicit Items(const std::vector<std::string>& texts) : texts(texts) {
    for (std::string& t : this->texts) pointers.push_back(&t[0]);
  }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  char** data() { return pointers.data(); }
  int count() const { return static_cast<int>(pointers.size()); }
};

bool Selects(const std::string& filter, const std::vector<std::string>& items) {
  MailFilter parsed;
  EXPECT_TRUE(ParseFilter(filter.c_str(), &parsed));
  Items copy(items);
  bool selected = FilterSelects(copy.data(), copy.count(), parsed);
  FreeFilter(&parsed);
  return selected;
}

TEST(MailFilter, OperatorsFieldsAndCase) {
  const std::vector<std::string> mail = {"From: Suzuki <suzuki@example.org>", "Subject: A Word here",
                                         "Received: from a", "Received: from b"};
  const std::vector<std::string> noFrom = {"Subject: hello"};
  struct Case {
    const char* filter;
    const std::vector<std::string>* items;
    bool selected;
  } cases[] = {
      {"Subject:=word", &mail, true},      // any letter case
      {"subject:=WORD HERE", &mail, true},
      {"Subject:=words", &mail, false},
      {"Subject:=", &mail, true},          // an empty text matches every such item
      {"Subject:=", &noFrom, true},
      {"From:=", &noFrom, false},
      {"From:!yamada", &mail, true},
      {"From:!suzuki", &mail, false},
      {"From:!yamada", &noFrom, true},     // no From field at all
      {"Received:=from b", &mail, true},   // any of the repeated fields
      {"Received:!from a", &mail, true},   // one of them lacks it
      {"Subject:?word", &mail, false},     // other operators never select
      {"From:?x", &noFrom, false},
      {"Sub*:=word", &mail, true},         // a prefix of the field name
      {"Sub*:=ject", &mail, true},         // searched from the end of the prefix
      {"Subject:=ject", &mail, false},
      {":=suzuki@", &mail, true},          // an empty field: every item
      {"no colon", &noFrom, true},         // no filter
      {"", &mail, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Selects(c.filter, *c.items), c.selected) << c.filter;
}

TEST(MailFilter, ItemsAfterAnEmptyOneAreNotExamined) {
  EXPECT_FALSE(Selects("Subject:=late", {"From: a", "", "Subject: late"}));
  EXPECT_TRUE(Selects("Subject:!late", {"From: a", "", "Subject: late"}));
}

TEST(MailFilter, JapaneseTextIsMatchedByCharacterNeverInsideAPair) {
  // The second byte of the kanji for "table" is a backslash.
  std::string subject = "Subject: " + HostText(u"表計算");
  EXPECT_FALSE(Selects("Subject:=\\", {subject}));
  EXPECT_TRUE(Selects("Subject:=" + HostText(u"計算"), {subject}));
  EXPECT_TRUE(Selects("Subject:=" + HostText(u"ＡＢＣ"), {"Subject: " + HostText(u"ａｂｃ")}));
}

TEST(SortKey, StarShortensTheComparedPrefix) {
  struct Case {
    const char* key;
    int length;
  } cases[] = {{"Date:", 5}, {"Date*", 4}, {"Da*te:", 5}, {"", 0}, {"*", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseSortKey(c.key).length, c.length) << c.key;
  EXPECT_EQ(ParseSortKey(nullptr).length, 0);

  Items items({"From: x", "Date: 2026/12/01 10:00:00", "X-Date: no", "", "Subject: after"});
  EXPECT_STREQ(FindSortValue(items.data(), items.count(), ParseSortKey("date:")), "Date: 2026/12/01 10:00:00");
  EXPECT_STREQ(FindSortValue(items.data(), items.count(), ParseSortKey("X-*")), "X-Date: no");
  EXPECT_STREQ(FindSortValue(items.data(), items.count(), ParseSortKey("Subject:")), "");
  EXPECT_STREQ(FindSortValue(items.data(), items.count(), ParseSortKey("")), "");
}

// A field left undecoded must be one whose decoded item could never have
// matched: decoding changes a field from its first '=' or escape on, and a
// Date field's rewrite keeps only its "Date:".
TEST(FieldMayStartWith, OnlyFieldsThatCannotMatchAreRuledOut) {
  struct Case {
    const char* field;
    const char* prefix;
    bool may;
  } cases[] = {
      {"Subject: hello", "Subject:", true},
      {"SUBJECT: hello", "subject:", true},
      {"Subject: hello", "Date:", false},
      {"Subject: hello", "Subject: hello there", true},  // longer than the field: decoding decides
      {"Subject: hello", "Subject: help", false},
      {"=?us-ascii?Q?Date?=: Mon", "Date:", true},      // an encoded name
      {"X=?us-ascii?Q?Date?=: Mon", "Date:", false},    // differs before the word
      {"Subj=ect: x", "Subject:", true},
      {"Sub\x1b(Bject: x", "Subject:", true},            // an escape the decoding drops
      {"Sab\x1b(Bject: x", "Subject:", false},
      {"Date: Mon, 1 Jan 2024 00:00:00 +0000", "Date: Mon", true},  // the rewrite decides
      {"Date: Mon, 1 Jan 2024 00:00:00 +0000", "Date: 2024", true},
      {"Date: Mon", "Dates", false},
      {"date: Mon", "DATE", true},
      {"From: a", "", true},                              // no prefix: every field
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldMayStartWith(c.field, c.prefix, static_cast<int>(std::strlen(c.prefix))), c.may)
        << c.field << " / " << c.prefix;
  }
}

TEST(ListingMode, BodyAndFileItemsNeedTheSecondQuickListing) {
  struct Case {
    const char* key;
    const char* filter;
    const char* mode;
  } cases[] = {
      {"Date:", "", "QUICK1"},        {"Body:", "", "QUICK2"},      {"file:", "", "QUICK2"},
      {"Date:", "body:=x", "QUICK2"}, {"Date:", "File:!a", "QUICK2"}, {"Body", "", "QUICK1"},
      {nullptr, nullptr, "QUICK1"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ListingMode(c.key, c.filter), c.mode);
}

}  // namespace
