// Saving ranges and whole mailboxes, and deleting by number or unique id.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "receive/handlers.h"

namespace {

// Save-all looks at no more messages than this, however many there are.
constexpr int kMaxSaveAll = 255;

// DELE for each number in order, stopping at the first refusal or read
// failure; the number accepted.
int DeleteEach(Pop3Link& link, const std::vector<int>& numbers) {
  char reply[kStatusReplyArea];
  int deleted = 0;
  for (int number : numbers) {
    link.Send("DELE " + std::to_string(number));
    if (!link.Read(reply, sizeof reply)) break;
    if (reply[0] != '+') {
      link.Fail("POP3 error ", reply);
      break;
    }
    ++deleted;
  }
  return deleted;
}

void ReportDeleted(Pop3Link& link, int count) {
  std::snprintf(link.error, kPop3ErrorSize, "%d message(s) deleted", count);
}

}  // namespace

int DeleteRange(Pop3Link& link, int first, int last) {
  if (first < 1 || last < first) return 0;
  std::vector<int> numbers;
  for (int i = first; i <= last; ++i) numbers.push_back(i);
  return DeleteEach(link, numbers);
}

void DeleteMessages(Pop3Link& link, int n, int m) { ReportDeleted(link, DeleteRange(link, n, m)); }

int SaveRange(Pop3Link& link, int n, int m, const char* folder, bool thenDelete, char** items) {
  int count = 0;
  int last = m;
  for (int number = n, index = 1; number <= last && count < kMaxItems; ++number, ++index) {
    std::string path;
    SaveResult result = SaveMessage(link, number, folder, &path, index, thenDelete);
    if (link.cancelled() || result == kSaveFailed) break;
    if (result == kSavedOutOfStep) {
      // Nothing is deleted over a connection out of step.
      items[count++] = DuplicateArrayString(path.c_str());
      return count;
    }
    if (result == kKeptBefore && !thenDelete) {
      // Already saved before: a request for k messages yields k new ones.
      ++last;
      continue;
    }
    items[count++] = DuplicateArrayString(path.c_str());
  }
  // Every item's file is complete (and on disk) here, and the items are the
  // messages from n on without a gap.
  if (thenDelete && count > 0 && !link.cancelled()) DeleteRange(link, n, n + count - 1);
  return count;
}

int SaveAll(Pop3Link& link, const char* folder, bool thenDelete, char** items, bool* statRefused) {
  char reply[kStatusReplyArea];
  if (!link.Ask("STAT", reply, sizeof reply)) {
    link.Fail("POP3 error ", reply);
    *statRefused = true;
    return 0;
  }
  int32_t total = 0;
  if (!ParseStatReply(reply, &total)) {
    link.Fail("POP3 error ", reply);
    return 0;
  }
  int last = total < kMaxSaveAll ? total : kMaxSaveAll;
  int count = 0;
  std::vector<int> saved;
  for (int number = 1; number <= last && count < kMaxItems; ++number) {
    std::string path;
    SaveResult result = SaveMessage(link, number, folder, &path, number, thenDelete);
    if (result == kSavedOutOfStep) {
      items[count++] = DuplicateArrayString(path.c_str());
      return count;
    }
    if (result == kKeptBefore && !thenDelete) {
      if (total > last) ++last;
    } else if (result == kSaveFailed) {
      // The failed message keeps its place in the list, and its mail stays
      // on the server.
      items[count++] = nullptr;
    } else {
      items[count++] = DuplicateArrayString(path.c_str());
      saved.push_back(number);
    }
    if (link.cancelled()) break;
  }
  if (thenDelete && !link.cancelled()) DeleteEach(link, saved);
  return count;
}

void DeleteByUid(Pop3Link& link, const std::string& id) {
  char* items[kMaxItems];
  for (int first = 1;;) {
    int count = ListUids(link, first, first + kMaxItems - 1, items);
    if (count == 0) return;
    int found = 0;
    for (int i = 0; i < count; ++i) {
      const char* item = items[i];
      const char* blank = item != nullptr ? std::strchr(item, ' ') : nullptr;
      if (found == 0 && blank != nullptr && id == blank + 1) found = std::atoi(item);
      FreeArrayString(items[i]);
    }
    if (found > 0) {
      ReportDeleted(link, DeleteRange(link, found, found));
      return;
    }
    first += count;
  }
}
