#include "platform/file_access.h"

#include "platform/host_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int ReadableByOthers(const char* path) {
  struct stat st;
  if (::stat(host::PathToUtf8(path).c_str(), &st) != 0) return -1;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0 ? 1 : 0;
}

namespace {

int OpenNoFollow(const std::string& name, int more) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | more, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What keeps an open file from being appended to privately, or empty.
std::string Unfit(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_uid != ::geteuid()) return "belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by others (chmod 600)";
  // A second name may be a link another user planted to this user's file.
  if (st.st_nlink != 1) return "has more than one name (a hard link)";
  return "";
}

}  // namespace

FileHandle OpenPrivateAppend(const char* path, std::string* why) {
  why->clear();
  if (path == nullptr || *path == '\0') {
    *why = "is no file name";
    return kInvalidFile;
  }
  const std::string name = host::PathToUtf8(path);
  // Missing, then made by someone else at once: look once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = OpenNoFollow(name, 0);
    if (fd < 0 && errno == ENOENT) {
      fd = OpenNoFollow(name, O_CREAT | O_EXCL);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) {
      *why = errno == ELOOP || errno == EMLINK ? "is a symbolic link" : std::strerror(errno);
      return kInvalidFile;
    }
    *why = Unfit(fd);
    if (why->empty()) return fd;
    ::close(fd);
    return kInvalidFile;
  }
  *why = "was made by someone else meanwhile";
  return kInvalidFile;
}

}  // namespace platform
