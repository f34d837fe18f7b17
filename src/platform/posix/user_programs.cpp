/*
 * Runs programs and collects what they print, and tells or changes small facts about the user's
 * files and environment through POSIX calls. The functions hold no state of their own, but the
 * process environment links them: what SetVariable stores is what a later HomeFolder reads, and
 * what RunForOutput hands through environ to the program it starts.
 */
#include "platform/user_programs.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

int RunForOutput(const std::vector<std::string>& argv, std::string* output) {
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
  // Output is drained before waitpid, because a child that fills the pipe blocks until someone
  // reads. The loop ends only when no write end is left open, hence the parent's earlier close of
  // its own.
  for (;;) {
    ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) output->append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program that could not be run by the child (not found on the path)
  // ends with 127, as a shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OwnerOnly(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Any group or other bit fails the test: 0640 & 077 leaves 040, while 0600 leaves 0.
  return st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool SetVariable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // A home of "/" stays whole, while "/home/u//" becomes "/home/u".
  std::string folder = home != nullptr ? home : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace platform
