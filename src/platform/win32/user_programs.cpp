/*
 * Runs a child program and collects its standard output through a pipe, and reads and sets
 * environment variables, all through the ANSI Win32 calls and the C runtime.
 */
#include "platform/user_programs.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and the quote.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

int RunForOutput(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quoted(a);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  // The child inherits this handle; the parent's copy must be closed before reading, or ReadFile
  // would never see the pipe end.
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // No application name: the first word is looked up as the system does
  // (the program's folder, the current one, then the search path).
  BOOL started = ::CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(writeEnd);
  if (!started) {
    ::CloseHandle(readEnd);
    return -1;
  }
  // Drained before the wait: a child blocked on a full pipe would never exit.
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) output->append(buffer, n);
  ::CloseHandle(readEnd);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(code);
}

bool OwnerOnly(const std::string&) { return true; }

bool SetVariable(const std::string& name, const std::string& value) {
  // The runtime keeps its own copy of the environment, which getenv reads.
  return ::SetEnvironmentVariableA(name.c_str(), value.c_str()) && _putenv_s(name.c_str(), value.c_str()) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("USERPROFILE");
  // Stopping at three characters keeps the root "C:\" whole, while "C:\Users\" becomes "C:\Users".
  std::string folder = home != nullptr ? home : "";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace platform
