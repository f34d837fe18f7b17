#include "platform/detached.h"
#include "platform/host_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace platform {

// Fork twice: the program becomes the child of init, which reaps it, so a
// long-running host collects no zombies. A pipe that closes on exec tells
// whether the exec worked.
bool StartDetached(const char* program, const char* const* args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const char* const* a = args; a != nullptr && *a != nullptr; ++a) argv.push_back(const_cast<char*>(*a));
  argv.push_back(nullptr);
  const std::string file = host::PathToUtf8(program);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::setsid();
    ::execv(file.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace platform
