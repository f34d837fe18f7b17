#include "foundation/temp_files.h"

#include <cstdio>
#include <cstring>

#include "foundation/text_files.h"

void TemporaryFolder(char* out, size_t size) {
  if (size == 0) return;
  platform::TempFolder(out, size);
  if (std::strlen(out) < 3) std::snprintf(out, size, "%s", platform::kFallbackTempFolder);
}

platform::FileHandle CreateUniqueTempFile(char* path, size_t size) {
  if (path == nullptr || size == 0) return platform::kInvalidFile;
  path[0] = '\0';
  char folder[512];
  TemporaryFolder(folder, sizeof folder);
  platform::OpenOptions options;
  options.access = platform::Access::Write;
  options.disposition = platform::Disposition::CreateNew;
  options.share = platform::Share::Read;
  // A name taken between the choice and the creation makes the next choice
  // move on to the next counter.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    MakeUniqueFileName(folder, path, size);
    if (path[0] == '\0') return platform::kInvalidFile;
    platform::FileHandle file = platform::OpenFile(path, options);
    if (file != platform::kInvalidFile) return file;
    // Not a name clash (a file or a link took it): give up.
    const int kind = platform::NameKind(path);
    if (kind != 1 && kind != 2) break;
  }
  path[0] = '\0';
  return platform::kInvalidFile;
}
