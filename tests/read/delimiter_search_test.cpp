// A long delimiter search shared among threads finds what one thread's
// search finds: the first match, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/delimiter_search.h"
#include "read/mail_file_view.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteWholeFile;

const std::string kPattern = "\r\n--bound";

// Base64-like lines (no '-') of size bytes in all, the pattern written at
// each offset of at (its CR there), with next after it.
std::string Body(size_t size, const std::vector<std::pair<size_t, char>>& at) {
  std::string body;
  body.reserve(size);
  while (body.size() < size) body += std::string(76, 'Q') + "\r\n";
  body.resize(size);
  for (const auto& a : at) {
    body.replace(a.first, kPattern.size(), kPattern);
    body[a.first + kPattern.size()] = a.second;
  }
  return body;
}

TEST(DashSearch, SharedSearchFindsTheFirstMatchWhereverPiecesAreCut) {
  const size_t size = 20 << 20;
  const int dash = 2;
  // The pieces of four threads over [dash, size - pattern + dash].
  const int64_t stop = static_cast<int64_t>(size - kPattern.size()) + dash + 1;
  const int64_t piece = (stop - dash) / 4;
  std::vector<std::vector<std::pair<size_t, char>>> cases = {
      {},
      {{size - 100, '\r'}},
      {{100, 'x'}, {size - 100, '-'}},              // not a delimiter (a letter after it), then one
      {{size / 2, '\r'}, {size - 100, '\r'}},       // the earlier of two
      {{size - (4 << 10), '\r'}, {size / 8, 'x'}},
  };
  for (int i = 1; i < 4; ++i) {
    // A match whose dash (two bytes after its CR) is just before, at and
    // after each cut.
    for (int64_t shift : {-3, -2, -1, 0, 1}) {
      cases.push_back({{static_cast<size_t>(piece * i + shift), '\r'}, {size - 100, '\r'}});
    }
  }
  TempDir dir;
  HelperThreads helpers;  // one set for every search, as a call has
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteWholeFile(dir.File("body"), Body(size, c)));
    MailFileView view;
    ASSERT_EQ(view.Open(dir.File("body").c_str()), 0);
    const DashSearch search(view.data, view.size, kPattern.c_str(), static_cast<int>(kPattern.size()), dash, 0);
    const int64_t one = search.First(dash, stop);
    EXPECT_EQ(search.FirstShared(dash, stop, view.mapping, &helpers), one) << (c.empty() ? 0 : c[0].first);
    int64_t expected = -1;
    for (const auto& a : c) {
      if (a.second != 'x' && (expected < 0 || static_cast<int64_t>(a.first) < expected)) expected = static_cast<int64_t>(a.first);
    }
    EXPECT_EQ(one, expected);
    // A match before where matches may begin does not count.
    if (expected > 0) {
      const DashSearch later(view.data, view.size, kPattern.c_str(), static_cast<int>(kPattern.size()), dash, expected + 1);
      EXPECT_EQ(later.FirstShared(dash, stop, view.mapping, &helpers), later.First(dash, stop));
    }
  }
}

}  // namespace
