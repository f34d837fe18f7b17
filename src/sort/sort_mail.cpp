#include "sort/sort_mail.h"

#include <cstdlib>
#include <cstring>

#include "foundation/com_values.h"
#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "read/decode_mail.h"
#include "sort/file_list.h"
#include "sort/quicksort.h"
#include "sort/selection.h"

namespace {

constexpr size_t kErrorSize = 256;
constexpr size_t kFolderSize = 512;

struct PairList {
  SortPair* pairs = nullptr;
  int count = 0;
  int capacity = 0;

  ~PairList() {
    for (int i = 0; i < count; ++i) {
      std::free(pairs[i].name);
      std::free(pairs[i].value);
    }
    std::free(pairs);
  }
  // Takes both copies; false (freeing them) when there is no room.
  bool Add(char* name, char* value) {
    if (count == capacity) {
      int grown = capacity + 256;
      void* more = std::realloc(pairs, sizeof(SortPair) * static_cast<size_t>(grown));
      if (more == nullptr) {
        std::free(name);
        std::free(value);
        return false;
      }
      pairs = static_cast<SortPair*>(more);
      capacity = grown;
    }
    pairs[count++] = SortPair{name, value};
    return true;
  }
};

char* Copy(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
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
int CompareValues(const char* a, const char* b, void* context) {
  if (a == b) return 0;
  int order = host::Compare(a, b);
  return (*static_cast<unsigned*>(context) & kSortDescending) ? -order : order;
}

// Lists one file and, when the filter selects it, adds it with its sort value.
void ConsiderFile(const char* folder, const char* name, const char* mode, const char* workFolder,
                  const SortKey& key, const MailFilter& filter, unsigned flags, PairList* selected) {
  VCStr path;
  FilePath(folder, name, &path);
  StringArray items;
  std::memset(&items, 0, sizeof items);
  char error[kErrorSize] = {};
  int n = VMIME(mode, path.GetBuffer(), workFolder, &items, error);
  if (n <= 0) return;
  char* value = Copy(FindSortValue(items.items, n, key));
  bool chosen = value != nullptr && FilterSelects(items.items, n, filter);
  VFreeArray(&items.count);
  if (!chosen) {
    std::free(value);
    return;
  }
  if ((flags & kSortWithCase) == 0) host::Upper(value);
  char* copy = Copy(name);
  if (copy == nullptr) {
    std::free(value);
    return;
  }
  selected->Add(copy, value);
}

}  // namespace

extern "C" VEXOR_API char** VEXOR_CDECL VSortMail(int* count, const char* folder, const char* key,
                                                  unsigned flags, const char* filter, int remove) {
  if (count != nullptr) *count = 0;
  if (count == nullptr || folder == nullptr || GetPathKind(folder) != 0) return nullptr;
  if (key == nullptr) key = "";
  if (filter == nullptr) filter = "";

  FileList files;
  ScanMailFolder(folder, &files);
  if (files.Count() == 0) return nullptr;

  char workFolder[kFolderSize];
  platform::TempFolder(workFolder, sizeof workFolder);
  SortKey sortKey = ParseSortKey(key);
  MailFilter mailFilter;
  if (!ParseFilter(filter, &mailFilter)) return nullptr;
  const char* mode = ListingMode(key, filter);

  PairList selected;
  while (const char* name = files.Next()) {
    ConsiderFile(folder, name, mode, workFolder, sortKey, mailFilter, flags, &selected);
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
