// Saving ranges and whole mailboxes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/com_values.h"
#include "receive/mailbox.h"

namespace {

// Save-all looks at no more messages than this, however many there are.
constexpr int kMaxSaveAll = 255;

}  // namespace

MessageRange RangeOf(int count, int n, int m) {
  MessageRange range;
  range.first = n == 0 ? 1 : n;
  range.last = m != 0 ? m : (n == 0 ? count : n);
  if (range.last > count) range.last = count;
  if (range.last - range.first + 1 > kMaxItems) range.last = range.first + kMaxItems - 1;
  return range;
}

int SavedItems::room() const { return capped() ? kMaxItems - count_ : INT_MAX; }

void SavedItems::Release(char* item) { FreeArrayString(item); }

bool SavedItems::Add(ReceiveReport& report, char* item) {
  if (capped()) {
    items_[count_++] = item;
    return true;
  }
  ++count_;
  const int stop = each_(item, context_);
  Release(item);
  if (stop == 0) return true;
  report.callback = kCancelled;
  report.Fail("canceled");
  return false;
}

int SaveRange(Mailbox& box, int n, int m, const char* folder, bool thenDelete, SavedItems& out) {
  // In 64 bits: a range may end at the largest int.
  int64_t last = m;
  for (int64_t number = n, index = 1; number <= last && !out.full(); ++number, ++index) {
    std::string path;
    box.Plan(static_cast<int>(std::min<int64_t>({last, number + out.room() - 1, INT_MAX})));
    SaveResult result = box.Save(static_cast<int>(number), folder, &path, static_cast<int>(index), thenDelete);
    // Nothing is deleted over a connection out of step.
    if (result == kFailedOutOfStep) return out.count();
    if (box.report().cancelled() || result == kSaveFailed) break;
    if (result == kSavedOutOfStep) {
      out.Add(box.report(), DuplicateArrayString(path.c_str()));
      return out.count();
    }
    if (result == kKeptBefore && !thenDelete) {
      // Already saved before: a request for k messages yields k new ones.
      ++last;
      continue;
    }
    if (!out.Add(box.report(), DuplicateArrayString(path.c_str()))) break;
  }
  // Every item's file is complete (and on disk) here, and the items are the
  // messages from n on without a gap.
  const int count = out.count();
  if (thenDelete && count > 0 && !box.report().cancelled()) {
    std::vector<int> saved;
    for (int i = 0; i < count; ++i) saved.push_back(n + i);
    box.Delete(saved);
  }
  return count;
}

int SaveAll(Mailbox& box, const char* folder, bool thenDelete, SavedItems& out, bool* countRefused) {
  int total = 0;
  if (!box.Count(&total)) {
    *countRefused = true;
    return 0;
  }
  int last = total < kMaxSaveAll || !out.capped() ? total : kMaxSaveAll;
  std::vector<int> saved;
  for (int number = 1; number <= last && !out.full(); ++number) {
    std::string path;
    box.Plan(last);
    SaveResult result = box.Save(number, folder, &path, number, thenDelete);
    if (result == kSavedOutOfStep || result == kFailedOutOfStep) {
      out.Add(box.report(), result == kSavedOutOfStep ? DuplicateArrayString(path.c_str()) : nullptr);
      return out.count();
    }
    if (result == kKeptBefore && !thenDelete) {
      if (total > last) ++last;
    } else if (result == kSaveFailed) {
      // The failed message keeps its place in the list, and its mail stays
      // on the server.
      out.Add(box.report(), nullptr);
    } else if (out.Add(box.report(), DuplicateArrayString(path.c_str()))) {
      saved.push_back(number);
    }
    if (box.report().cancelled()) break;
  }
  if (thenDelete && !box.report().cancelled() && !saved.empty()) box.Delete(saved);
  return out.count();
}
