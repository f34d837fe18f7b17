/*
 * Runs a command without a shell and hands back the first line it prints, along with small helpers
 * for the environment and file trust. RunForFirstLine settles the program file first, builds one
 * quoted command line from the arguments, starts the process with its output on a pipe, reads that
 * pipe and then waits a limited time for the exit code. Text becomes UTF-16 only at the edge of
 * the wide calls, by the code page the terminal uses.
 */
#include "platform/user_programs.h"
#include "platform/terminal.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// The command's own text is the terminal's.
std::wstring ToWide(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const UINT codePage = TerminalIsUtf8() ? CP_UTF8 : CP_ACP;
  const int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::string Quoted(const std::string& arg) {
  // An empty argument must still become a pair of quotes, or the program would receive one
  // argument fewer.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// "C:\..." or "\\server\..."; anything else would depend on the current
// folder or drive.
bool IsAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

// The program file to start: a path as it is, a name alone from the
// absolute folders of PATH only (".exe" added when it has no extension),
// so a program planted in the current folder is never picked up.
std::wstring ProgramFile(const std::string& name) {
  std::wstring wide = ToWide(name);
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) return wide;
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring folders(n, L'\0');
  // The first call counts the terminating NUL, the second does not: for C:\a;D:\b they give 10 and
  // 9, so this resize drops the NUL.
  folders.resize(n == 0 ? 0 : ::GetEnvironmentVariableW(L"PATH", &folders[0], n));
  std::wstring absolute;
  size_t start = 0;
  while (start < folders.size()) {
    size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    if (IsAbsolute(folder)) absolute += (absolute.empty() ? L"" : L";") + folder;
  }
  if (absolute.empty()) return L"";
  wchar_t found[MAX_PATH];
  const DWORD length = ::SearchPathW(absolute.c_str(), wide.c_str(), L".exe", MAX_PATH, found, nullptr);
  // A length of MAX_PATH or more is the room needed, not a path stored in found.
  return length > 0 && length < MAX_PATH ? std::wstring(found, length) : L"";
}

}  // namespace

// Returns the exit code, -1 when nothing could be started, or 0 when the program outlasts the
// wait.
int RunForFirstLine(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  if (argv.empty()) return -1;
  const std::wstring program = ProgramFile(argv[0]);
  if (program.empty()) return -1;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quoted(a);
  // CreateProcessW may write into its command line, so it gets a buffer of its own.
  std::wstring wideLine = ToWide(line);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // The program file is named: the system searches nothing itself.
  BOOL started = ::CreateProcessW(program.c_str(), &wideLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
  ::CloseHandle(writeEnd);
  if (!started) {
    ::CloseHandle(readEnd);
    return -1;
  }
  char buffer[4096];
  DWORD n = 0;
  // This process has closed its write end by now; otherwise ReadFile would never see the end of
  // the output.
  while (output->size() < kProgramLineLimit && output->find('\n') == std::string::npos) {
    const DWORD room = static_cast<DWORD>(std::min<size_t>(sizeof buffer, kProgramLineLimit - output->size()));
    if (!::ReadFile(readEnd, buffer, room, &n, nullptr) || n == 0) break;
    output->append(buffer, n);
  }
  const size_t end = output->find('\n');
  // One read may bring in more than the line; the newline itself stays.
  if (end != std::string::npos) output->resize(end + 1);
  ::CloseHandle(readEnd);
  DWORD code = 0;
  // With the read end closed, a program still printing gets a write error instead of blocking on a
  // full pipe.
  if (::WaitForSingleObject(process.hProcess, kProgramExitWaitMs) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &code)) {
    code = 0;  // still running: left to itself once its line is in
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(code);
}

FileTrust TrustOf(const std::string&) { return FileTrust::Private; }

bool SetVariable(const std::string& name, const std::string& value) {
  // ProgramFile reads the system's environment and HomeFolder the C runtime's copy, so both are
  // set.
  return ::SetEnvironmentVariableA(name.c_str(), value.c_str()) && _putenv_s(name.c_str(), value.c_str()) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("USERPROFILE");
  std::string folder = home != nullptr ? home : "";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

}  // namespace platform
