/*
 * Gives tests private folders, whole-file access, text conversion and temporary changes to
 * process-wide settings. The folder, environment and charset helpers act in their constructors and
 * undo the change in their destructors, so scope decides how long it lasts. The environment and
 * the charset belong to the whole process, so threads running meanwhile see them too.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host_text.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace testing_support {
namespace {

// Collects the entries before deleting, so the folder does not change while it is being listed.
// Called with depth 0, it empties subfolders down to three levels below the first folder; contents
// deeper than that stay, and so do the folders around them.
void RemoveTree(const std::string& folder, int depth) {
  std::vector<platform::FolderEntry> entries;
  platform::ListFolder(
      folder.c_str(),
      [](const platform::FolderEntry& e, void* c) {
        static_cast<std::vector<platform::FolderEntry>*>(c)->push_back(e);
        return true;
      },
      &entries);
  for (const auto& e : entries) {
    std::string p = folder + Separator() + e.name;
    if (e.directory) {
      if (depth < 3) RemoveTree(p, depth + 1);
    } else {
      platform::RemoveFile(p.c_str());
    }
  }
  platform::RemoveFolder(folder.c_str());
}

}  // namespace

char Separator() { return platform::kPathSeparator; }

std::string HostText(const std::u16string& text) {
  if (text.empty()) return std::string();
  int length = static_cast<int>(text.size());
  std::vector<char> out(text.size() * 2 + 1);
  int n = platform::WideToAnsi(text.data(), length, out.data(), static_cast<int>(out.size()));
  return std::string(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  utf8::AppendFromWide(text.data(), text.size(), &out);
  return out;
}

ScopedHostCharset::ScopedHostCharset(const char* name) { host::SetCharset(name); }

// Sets Shift_JIS whatever was in force before, so after an inner object ends, an outer one's
// charset is gone too.
ScopedHostCharset::~ScopedHostCharset() { host::SetCharset("Shift_JIS"); }

TempDir::TempDir() {
  char temp[1024];
  platform::TempFolder(temp, sizeof temp);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[1200];
    // The counter keeps names apart within one tick. If the name is taken, MakeFolder fails and
    // the next attempt uses a new number. After 1000 failures path_ stays empty, and the
    // destructor removes nothing.
    std::snprintf(name, sizeof name, "%svexor-test-%lu-%u-%u", temp, platform::ThreadId(),
                  platform::TickCount(), ++counter);
    if (platform::MakeFolder(name)) {
      path_ = std::string(name) + Separator();
      return;
    }
  }
}

TempDir::~TempDir() {
  // RemoveTree adds its own separator, so the one at the end of path_ is cut off first.
  if (!path_.empty()) RemoveTree(path_.substr(0, path_.size() - 1), 0);
}

namespace {
// TMPDIR on POSIX; TMP, then TEMP, on Windows.
const char* const kTempVariables[3] = {"TMPDIR", "TMP", "TEMP"};
}  // namespace

TempFolderOverride::TempFolderOverride(const std::string& folder) {
  for (int i = 0; i < 3; ++i) {
    const char* old = std::getenv(kTempVariables[i]);
    had_[i] = old != nullptr;
    // Copied because the pointer from getenv may not survive the change on the next line. had_
    // tells an unset variable from an empty one when the destructor puts them back.
    if (old) saved_[i] = old;
    platform::SetEnvironment(kTempVariables[i], folder.c_str());
  }
}

TempFolderOverride::~TempFolderOverride() {
  for (int i = 0; i < 3; ++i) {
    platform::SetEnvironment(kTempVariables[i], had_[i] ? saved_[i].c_str() : nullptr);
  }
}

// Through the platform layer, so a path is host text in either mode.
std::string ReadWholeFile(const std::string& path) {
  // An empty result can mean an empty file or one that did not open.
  std::string bytes;
  platform::FileHandle f = platform::OpenForReading(path.c_str());
  if (f == platform::kInvalidFile) return bytes;
  std::vector<char> buffer(65536);
  long n;
  while ((n = platform::ReadFile(f, buffer.data(), static_cast<unsigned long>(buffer.size()))) > 0) {
    bytes.append(buffer.data(), static_cast<size_t>(n));
  }
  platform::CloseFile(f);
  return bytes;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  platform::FileHandle f = platform::OpenForWriting(path.c_str(), platform::Disposition::CreateAlways);
  if (f == platform::kInvalidFile) return false;
  bool ok = platform::WriteFile(f, bytes.data(), static_cast<unsigned long>(bytes.size()));
  platform::CloseFile(f);
  return ok;
}

std::string HelperProgram(const std::string& name) {
  char folder[1024];
  if (!platform::ModuleFolder(folder, sizeof folder)) return name;
  std::string path = std::string(folder) + name;
  if (platform::kPathSeparator == '\\') path += ".exe";
  return path;
}

}  // namespace testing_support
