// POP3 deletion by number or unique id.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "receive/handlers.h"

int DeleteRange(Pop3Link& link, int first, int last) {
  if (first < 1 || last < first) return 0;
  // In pieces and in 64 bits: a range may reach the largest int, far past
  // any mailbox; the first refusal (past the end) ends it.
  Pop3Mailbox box(link);
  int deleted = 0;
  for (int64_t from = first; from <= last;) {
    const int64_t to = std::min<int64_t>(last, from + kMaxItems - 1);
    std::vector<int> numbers;
    for (int64_t i = from; i <= to; ++i) numbers.push_back(static_cast<int>(i));
    const int done = box.Delete(numbers);
    deleted += done;
    if (done < static_cast<int>(numbers.size())) break;
    from = to + 1;
  }
  return deleted;
}

void DeleteMessages(Pop3Link& link, int n, int m) { link.ReportDeleted(DeleteRange(link, n, m)); }

void DeleteByUid(Pop3Link& link, const std::string& id) {
  char* items[kMaxItems];
  for (int first = 1;;) {
    // Each round lists the next block; past the last message ListUids returns 0, which ends the
    // search with its error text set.
    int count = ListUids(link, first, first + kMaxItems - 1, items);
    if (count == 0) return;
    int found = 0;
    for (int i = 0; i < count; ++i) {
      const char* item = items[i];
      const char* blank = item != nullptr ? std::strchr(item, ' ') : nullptr;
      // An item reads "3 abc". A refusal line kept whole starts with no number, so atoi gives 0
      // and it never counts as found.
      if (found == 0 && blank != nullptr && id == blank + 1) found = std::atoi(item);
      FreeArrayString(items[i]);
    }
    if (found > 0) {
      link.ReportDeleted(DeleteRange(link, found, found));
      return;
    }
    first += count;
  }
}
