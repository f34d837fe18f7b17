/*
 * Looks for a file by name in the folders listed in PATH and sets environment variables. The
 * search goes in list order and stops at the first match that is not a directory and fits the
 * caller's buffer. Quotes around an entry are removed before IsAbsolute judges it, and empty or
 * relative entries are skipped. The output is written only on success.
 */
#include "platform/search_path.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/wide_paths.h"

namespace platform {
namespace {

// "C:\..." or "\\server\..."; anything else would depend on the current
// folder or drive.
bool IsAbsolute(const std::string& folder) {
  if (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) return true;
  return folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
}

}  // namespace

bool FindOnSearchPath(const char* name, char* out, size_t size) {
  if (name == nullptr || *name == '\0') return false;
  // Asks for the size first, which counts the terminator: a PATH of 20 characters gives 21 here
  // and 20 from the second call.
  DWORD n = ::GetEnvironmentVariableA("PATH", nullptr, 0);
  if (n == 0) return false;
  std::string folders(n, '\0');
  n = ::GetEnvironmentVariableA("PATH", &folders[0], n);
  folders.resize(n);
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(';', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // Advanced before any continue; after the last entry it passes the size, which ends the loop.
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (!IsAbsolute(folder)) continue;
    char last = folder.back();
    std::string candidate = folder + (last == '\\' || last == '/' ? "" : "\\") + name;
    DWORD attributes = ::GetFileAttributesW(WidePath(candidate.c_str()).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        candidate.size() < size) {
      std::snprintf(out, size, "%s", candidate.c_str());
      return true;
    }
  }
  return false;
}

bool SetEnv(const char* name, const char* value) { return ::SetEnvironmentVariableA(name, value) != 0; }

}  // namespace platform
