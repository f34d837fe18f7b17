#include "platform/file_access.h"

#include <sys/stat.h>

namespace platform {

int ReadableByOthers(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0 ? 1 : 0;
}

}  // namespace platform
