/*
 * Captures the first line a program prints, running it without a shell, and answers small
 * questions about files, the environment and the home folder with POSIX calls. RunForFirstLine
 * keeps a fixed order: pipe, spawn, read to a line end, close the pipe, then poll for the exit.
 * The functions share only the process environment, which SetVariable changes and which HomeFolder
 * and spawned programs read.
 */
#include "platform/user_programs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

int RunForFirstLine(const std::vector<std::string>& argv, std::string* line) {
  line->clear();
  if (argv.empty()) return -1;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  ::posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (started != 0) {
    ::close(pipeEnds[0]);
    return -1;
  }
  char buffer[4096];
  // End of input shows only when no write end is open, so the parent's copy had to be closed
  // before this loop.
  while (line->size() < kProgramLineLimit && line->find('\n') == std::string::npos) {
    // With 65000 bytes held, room is 536, so line never passes the limit of 65536.
    const size_t room = std::min(sizeof buffer, kProgramLineLimit - line->size());
    ssize_t n = ::read(pipeEnds[0], buffer, room);
    if (n > 0) line->append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  const size_t end = line->find('\n');
  // One read may bring more than the line: "ab\ncd" is cut to "ab\n".
  if (end != std::string::npos) line->resize(end + 1);
  // A program that goes on writing gets a broken pipe; one that goes on
  // running is left to itself once its line is in.
  ::close(pipeEnds[0]);
  int status = 0;
  for (unsigned waited = 0;; waited += 10) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (waited >= kProgramExitWaitMs) return 0;
    ::usleep(10 * 1000);
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) return 0;
  // A program that could not be run by the child (not found on the path)
  // ends with 127, as a shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FileTrust TrustOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileTrust::Unknown;
  if (st.st_uid != ::getuid()) return FileTrust::OtherOwner;
  // Tested before the read bits, so mode 0666 gives WritableByOthers and 0644 ReadableByOthers.
  if ((st.st_mode & 022) != 0) return FileTrust::WritableByOthers;
  if ((st.st_mode & 044) != 0) return FileTrust::ReadableByOthers;
  return FileTrust::Private;
}

bool SetVariable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // "/home/u//" becomes "/home/u", while "/" alone keeps its slash.
  std::string folder = home != nullptr ? home : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace platform
