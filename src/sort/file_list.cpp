/*
 * Collects copies of file names in a growing array and fills it from a folder listing.
 * ScanMailFolder passes its list and callback to TakeEntry through ScanState; an accepted name is
 * copied first and then announced by that copy, whose address stays put when the array itself
 * moves.
 */
#include "sort/file_list.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

bool FileList::Add(const char* name) {
  if (count_ == capacity_) {
    // A failed realloc leaves the old block valid, so names_ is replaced only on success and the
    // names held so far survive.
    void* grown = std::realloc(names_, sizeof(char*) * static_cast<size_t>(capacity_ + kGrowth));
    if (grown == nullptr) return false;
    names_ = static_cast<char**>(grown);
    capacity_ += kGrowth;
  }
  size_t size = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return false;
  std::memcpy(copy, name, size);
  names_[count_++] = copy;
  return true;
}

const char* FileList::Next() { return cursor_ < count_ ? names_[cursor_++] : nullptr; }

void FileList::Clear() {
  for (int i = 0; i < count_; ++i) std::free(names_[i]);
  std::free(names_);
  names_ = nullptr;
  count_ = capacity_ = cursor_ = 0;
}

namespace {

struct ScanState {
  FileList* list;
  void (*found)(const char* name, void* context);
  void* context;
  bool full;
};

bool TakeEntry(const platform::FolderEntry& entry, void* context) {
  ScanState* state = static_cast<ScanState*>(context);
  if (entry.directory || entry.name[0] == '.') return true;
  if (!state->list->Add(entry.name)) {
    state->full = true;
    return false;
  }
  if (state->found != nullptr) state->found(state->list->Last(), state->context);
  return true;
}

}  // namespace

bool ScanMailFolder(const char* folder, FileList* list, void (*found)(const char* name, void* context),
                    void* context) {
  ScanState state{list, found, context, false};
  // TakeEntry stops the listing with false when memory runs out; full tells that stop from an
  // unreadable folder.
  return platform::ListFolder(folder, TakeEntry, &state) || state.full;
}
