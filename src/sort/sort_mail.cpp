#include "sort/sort_mail.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/com_values.h"
#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "read/decode_mail.h"
#include "read/quick_list.h"
#include "sort/file_list.h"
#include "sort/quicksort.h"
#include "sort/name_feed.h"
#include "sort/selection.h"
#include "sort/shared_work.h"

namespace {

constexpr size_t kErrorSize = 256;
constexpr size_t kFolderSize = 512;

// The selected files in the folder's order: names borrowed from the
// folder's list, values owned.
struct PairList {
  SortPair* pairs = nullptr;
  int count = 0;

  ~PairList() {
    for (int i = 0; i < count; ++i) std::free(pairs[i].value);
    std::free(pairs);
  }
  // Room for every file; false when there is none.
  bool Reserve(int files) {
    pairs = static_cast<SortPair*>(std::malloc(sizeof(SortPair) * static_cast<size_t>(files)));
    return pairs != nullptr;
  }
};

// A copy of text with room behind it for its order key.
char* CopyWithKeyRoom(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(2 * size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// folder, the separator, name.
void FilePath(const char* folder, const char* name, VCStr* path) {
  path->Clear();
  path->AddStr(folder);
  path->AddByte(platform::kPathSeparator);
  path->AddStr(name);
}

// Values are upper-cased when they were taken (without the case flag), so a
// comparison is the system's order of the two, turned round for descending.
// Two values with order keys compare by those, in that same order.
int CompareValues(const SortPair& a, const SortPair& b, void* context) {
  if (a.value == b.value) return 0;
  int order = a.key != nullptr && b.key != nullptr ? std::strcmp(a.key, b.key) : host::Compare(a.value, b.value);
  if (order != 0) order = order < 0 ? -1 : 1;
  return (*static_cast<unsigned*>(context) & kSortDescending) ? -order : order;
}

// Whether VMIME would take workFolder as the folder of its listings: an
// existing directory whose path with a separator fits its buffer. Checked
// once for the whole sort, since a quick listing writes nothing there.
bool ListingFolderUsable(const char* workFolder) {
  return std::strlen(workFolder) + 2 <= kFolderSize && GetPathKind(workFolder) == 0;
}

// The header fields a sort looks at: those that may start with the key or
// the filter's field. The others are left undecoded; they still count
// towards the listing's most items, after which no field is looked at.
struct FieldsLookedAt {
  const SortKey& key;
  const MailFilter& filter;
  int fields = 0;

  static bool Wanted(const char* field, void* context) {
    FieldsLookedAt* self = static_cast<FieldsLookedAt*>(context);
    if (++self->fields > kMaxArrayItems) return false;
    return (self->key.length > 0 && FieldMayStartWith(field, self->key.text, self->key.length)) ||
           (self->filter.active && FieldMayStartWith(field, self->filter.field, self->filter.fieldLength));
  }
};

// What every file of one sort is looked at with. Looking at one file
// touches nothing shared but what is read only, so several threads may
// look at files at once.
struct FolderSort {
  FolderSort(const char* folder, const SortKey& key, const MailFilter& filter, unsigned flags, bool quick1)
      : files(folder), key(key), filter(filter), flags(flags), quick1(quick1) {}

  // Lists one file through mail and, when the filter selects it, gives it
  // its sort value (value stays null otherwise). The quick listing is
  // called as VMIME calls it, without VMIME's check that the file exists:
  // the listing opens regular files only and gives nothing for anything
  // else, as VMIME's check would, in one call less. A file without header
  // fields, or with one that is no field, is left out.
  SortPair Look(const char* name, MappedTextFile& mail) const {
    SortPair pair{name, nullptr, nullptr};
    mail.Open(files, name);
    StringArray items;
    items.count = 0;
    char error[kErrorSize] = {};
    // The body and file items come after the header's in the same slots,
    // so only the header-only listing may leave fields out.
    FieldsLookedAt lookedAt{key, filter};
    HeaderFieldChoice choice{FieldsLookedAt::Wanted, &lookedAt};
    int n = QuickListMail(mail, quick1, items.items, error, quick1 ? &choice : nullptr);
    mail.Close();
    items.count = n;
    if (error[0] != '\0' || (quick1 ? lookedAt.fields : n) <= 0) {
      VFreeArray(&items.count);
      return pair;
    }
    char* value = CopyWithKeyRoom(FindSortValue(items.items, n, key));
    bool chosen = value != nullptr && FilterSelects(items.items, n, filter);
    VFreeArray(&items.count);
    if (!chosen) {
      std::free(value);
      return pair;
    }
    if ((flags & kSortWithCase) == 0) host::Upper(value);
    char* orderKey = value + std::strlen(value) + 1;
    pair.value = value;
    pair.key = host::OrderKey(value, orderKey) ? orderKey : nullptr;
    return pair;
  }

  platform::FolderFiles files;
  const SortKey& key;
  const MailFilter& filter;
  const unsigned flags;
  const bool quick1;
};

// Every file of the folder looked at while the folder is still being
// scanned: the scan feeds batches of names, and the calling thread and its
// helpers take them; each batch keeps its outcomes, so which thread looked
// at a file changes nothing. Helpers start as the names found make them
// pay, or as many as asked for (helpers >= 0).
class FolderPass {
 public:
  FolderPass(const FolderSort& sort, int helpers) : sort_(sort), asked_(helpers) {}
  // Whatever happened, no helper goes on past the pass.
  ~FolderPass() {
    feed_.Finish();
    helpers_.JoinAll();
  }

  // The scan's report of each name.
  static void Found(const char* name, void* context) {
    FolderPass* pass = static_cast<FolderPass*>(context);
    if (!pass->feed_.Add(name)) return;
    ++pass->names_;
    if (pass->noMoreHelpers_) return;
    int wanted = pass->asked_;
    if (wanted < 0) {
      // The machine is asked once, when a helper could first pay.
      if (HelpersFor(pass->names_, HelperThreads::kMost + 1) <= pass->helpers_.Count()) return;
      if (pass->processors_ == 0) pass->processors_ = std::max(Processors(), 1);
      wanted = HelpersFor(pass->names_, pass->processors_);
    }
    while (pass->helpers_.Count() < wanted) {
      if (!pass->helpers_.Start(Work, pass)) {
        pass->noMoreHelpers_ = true;
        return;
      }
    }
    if (pass->helpers_.Count() == HelperThreads::kMost || pass->asked_ >= 0) pass->noMoreHelpers_ = true;
  }
  // Once the scan is done: the calling thread takes its share and waits
  // for the helpers.
  void Finish() {
    feed_.Finish();
    Work(this);
    helpers_.JoinAll();
  }
  // Once finished: the selected, in the folder's order; without room for
  // them, none (and every value goes).
  void TakeSelected(PairList* selected) {
    const bool room = selected->Reserve(names_);
    for (NameBatch* batch : feed_.Batches()) {
      for (int i = 0; i < batch->count; ++i) {
        if (batch->looked[i].value == nullptr) continue;
        if (room) selected->pairs[selected->count++] = batch->looked[i];
        else std::free(batch->looked[i].value);
      }
    }
  }

  FolderPass(const FolderPass&) = delete;
  FolderPass& operator=(const FolderPass&) = delete;

 private:
  static void Work(void* context) {
    FolderPass* pass = static_cast<FolderPass*>(context);
    MappedTextFile mail;  // one for the thread's files, so its block is read into again
    while (NameBatch* batch = pass->feed_.Take()) {
      for (int i = 0; i < batch->count; ++i) batch->looked[i] = pass->sort_.Look(batch->names[i], mail);
    }
  }

  const FolderSort& sort_;
  const int asked_;
  int names_ = 0;
  int processors_ = 0;  // asked for once
  bool noMoreHelpers_ = false;
  NameFeed feed_;
  HelperThreads helpers_;
};

}  // namespace

char** SortFolder(int* count, const char* folder, const char* key, unsigned flags, const char* filter, int remove,
                  int helpers) {
  if (count == nullptr) return nullptr;
  // A folder that is not there is no empty folder: a host could not tell
  // "no mail" from "wrong folder" otherwise.
  *count = folder == nullptr || GetPathKind(folder) != 0 ? -1 : 0;
  if (*count < 0) return nullptr;
  if (key == nullptr) key = "";
  if (filter == nullptr) filter = "";

  // Files are looked at as the scan finds them, so what they are looked at
  // with is settled first. Each of these checks gives null whether the
  // folder has files or not, as it did when it came after the scan.
  char workFolder[kFolderSize];
  platform::TempFolder(workFolder, sizeof workFolder);
  if (!ListingFolderUsable(workFolder)) return nullptr;
  SortKey sortKey = ParseSortKey(key);
  MailFilter mailFilter;
  if (!ParseFilter(filter, &mailFilter)) return nullptr;
  const bool quick1 = std::strcmp(ListingMode(key, filter), "QUICK1") == 0;

  // The names outlive the pass, whose batches point at them.
  FileList files;
  PairList selected;
  {
    FolderSort sort(folder, sortKey, mailFilter, flags, quick1);
    FolderPass pass(sort, helpers);
    ScanMailFolder(folder, &files, FolderPass::Found, &pass);
    pass.Finish();
    pass.TakeSelected(&selected);
  }
  FreeFilter(&mailFilter);
  if (selected.count == 0) return nullptr;
  if (key[0] != '\0') QuickSortPairs(selected.pairs, selected.count, CompareValues, &flags);

  if (remove != 0) {
    VCStr path;
    for (int i = 0; i < selected.count; ++i) {
      FilePath(folder, selected.pairs[i].name, &path);
      platform::RemoveFile(path.GetBuffer());
    }
  }

  char** names = static_cast<char**>(platform::AllocHostBlock(sizeof(char*) * static_cast<size_t>(selected.count)));
  if (names == nullptr) return nullptr;
  for (int i = 0; i < selected.count; ++i) {
    size_t size = std::strlen(selected.pairs[i].name) + 1;
    names[i] = static_cast<char*>(platform::AllocHostBlock(size));
    if (names[i] == nullptr) {
      while (--i >= 0) platform::FreeHostBlock(names[i]);
      platform::FreeHostBlock(names);
      return nullptr;
    }
    std::memcpy(names[i], selected.pairs[i].name, size);
  }
  *count = selected.count;
  return names;
}

extern "C" VEXOR_API char** VEXOR_CDECL VSortMail(int* count, const char* folder, const char* key,
                                                  unsigned flags, const char* filter, int remove) {
  return SortFolder(count, folder, key, flags, filter, remove, -1);
}

namespace {

const char* ArgumentText(com::BSTR* text) {
  return text != nullptr && *text != nullptr ? reinterpret_cast<const char*>(*text) : nullptr;
}

}  // namespace

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL SortMail(com::BSTR* folder, com::BSTR* key, int32_t* flags,
                                                         com::BSTR* filter, int32_t* remove) {
  const char* path = ArgumentText(folder);
  if (path == nullptr || GetPathKind(path) != 0) return MakeTextResult("error not directory");
  int count = 0;
  char** names = VSortMail(&count, path, ArgumentText(key), flags != nullptr ? static_cast<unsigned>(*flags) : 0,
                           ArgumentText(filter), remove != nullptr ? *remove : 0);
  if (names == nullptr) return MakeTextResult("");
  com::VARIANT result = MakeStringArrayResult(count, names);
  for (int i = 0; i < count; ++i) platform::FreeHostBlock(names[i]);
  platform::FreeHostBlock(names);
  return result;
}
