/*
 * Takes the answer from the mode bits; a failed stat gives -1, not "unreadable by others".
 */
#include "platform/file_access.h"

#include "platform/host_text.h"

#include <sys/stat.h>

namespace platform {

int ReadableByOthers(const char* path) {
  struct stat st;
  if (::stat(host::PathToUtf8(path).c_str(), &st) != 0) return -1;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0 ? 1 : 0;
}

}  // namespace platform
