// The part parser with decoding: the input as a saved mail file, decoded
// by GETNOF and HEAD (and listed by QUICK2) into a private folder. HEAD
// writes embedded uuencoded files, which are removed after each run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "platform/platform.h"
#include "read/decode_mail.h"

namespace {

std::string& Folder();

bool RemoveEntry(const platform::FolderEntry& entry, void*) {
  std::string path = Folder() + "/" + entry.name;
  if (entry.directory) platform::RemoveFolder(path.c_str());
  else platform::RemoveFile(path.c_str());
  return true;
}

void RemoveFolder() {
  platform::ListFolder(Folder().c_str(), RemoveEntry, nullptr);
  platform::RemoveFolder(Folder().c_str());
  platform::RemoveFile((Folder() + ".mail").c_str());
}

// A private folder in the current one, gone when the fuzzer ends. It is
// never destroyed, so the exit handler can still use it.
std::string& Folder() {
  static std::string* folder = [] {
    char path[] = "vexor-mail-fuzz-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    std::atexit(RemoveFolder);
    return new std::string(path);
  }();
  return *folder;
}

void Run(const char* command, const std::string& mail) {
  StringArray result{};
  char error[128];
  int count = VMIME(command, mail.c_str(), Folder().c_str(), &result, error);
  if (count < 0 || count > kMaxArrayItems || count != result.count) std::abort();
  for (int i = 0; i < count; ++i) {
    if (result.items[i] == nullptr) std::abort();
  }
  VFreeArray(reinterpret_cast<int*>(&result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string mail = Folder() + ".mail";
  FILE* f = std::fopen(mail.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Run("GETNOF", mail);
  Run("HEAD", mail);
  Run("QUICK2", mail);
  platform::ListFolder(Folder().c_str(), RemoveEntry, nullptr);
  return 0;
}
