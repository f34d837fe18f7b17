/*
 * Walks the folders of PATH in order for the first executable regular file of a given name, and
 * sets or removes environment variables.
 */
#include "platform/search_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FindOnSearchPath(const char* name, char* out, size_t size) {
  const char* path = std::getenv("PATH");
  if (name == nullptr || *name == '\0' || path == nullptr) return false;
  std::string folders(path);
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries are skipped, so the result does not depend on the working folder.
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
    struct stat st;
    // Folders can carry the execute bit too, hence the regular-file test. A path of 15 characters
    // needs a size of 16 for its terminator; one that does not fit is passed over and the search
    // goes on.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0 && candidate.size() < size) {
      std::snprintf(out, size, "%s", candidate.c_str());
      return true;
    }
  }
  return false;
}

bool SetEnv(const char* name, const char* value) {
  return value != nullptr ? ::setenv(name, value, 1) == 0 : ::unsetenv(name) == 0;
}

}  // namespace platform
