/*
 * Converts text between the terminal's encoding and the program's host encoding, passing through
 * UTF-16 wherever the two differ, and uses the same conversions for console input and output,
 * command line arguments and file paths. The host encoding is settled on first use and kept for
 * the life of the process, while the terminal's is looked up anew at each call. The rest handles
 * Maildir delivery: MakeMaildir prepares the folders, MakeDeliveryFolder makes a working folder
 * under tmp, and DeliverToMaildir flushes a finished file and renames it into new. Names are kept
 * apart by the process id and a counter.
 */
#include "platform/terminal.h"

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <cstdlib>

namespace platform {
namespace {

// Measures first, then converts. Empty text returns early because the system call treats a length
// of 0 as an error. The length is passed explicitly, so no terminator is counted, and with flags
// of 0 invalid bytes do not make the call fail.
std::wstring ToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// Characters the target code page lacks are replaced, so going to a code page other than UTF-8 can
// lose text.
std::string FromWide(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                        nullptr, nullptr);
  return text;
}

bool IsConsole(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so a file or a pipe answers false.
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

bool SameNoCase(const char* a, const char* b) { return ::lstrcmpiA(a, b) == 0; }

// The code pages of the terminal's text and of host text.
UINT TerminalCodePage();
UINT HostCodePage();

}  // namespace

bool TerminalIsUtf8() {
  // Only a real console has a code page to ask for; output sent to a file or pipe counts as UTF-8.
  if (IsConsole(stdout)) return ::GetConsoleOutputCP() == CP_UTF8;
  return true;
}

bool HostIsUtf8() {
  // Evaluated once, so text already converted stays consistent with later text even if the
  // console's code page changes. VEXOR_HOST_CHARSET decides when it is set and not empty: utf-8 in
  // any case means UTF-8, any other value means not. Otherwise the terminal's encoding at this
  // first call is taken.
  static const bool utf8 = [] {
    const char* chosen = std::getenv("VEXOR_HOST_CHARSET");
    if (chosen != nullptr && *chosen != '\0') return SameNoCase(chosen, "UTF-8");
    return TerminalIsUtf8();
  }();
  return utf8;
}

const char* HostCharsetName() { return HostIsUtf8() ? "UTF-8" : "Shift_JIS"; }

namespace {

UINT TerminalCodePage() { return TerminalIsUtf8() ? CP_UTF8 : CP_ACP; }
UINT HostCodePage() { return HostIsUtf8() ? CP_UTF8 : CP_ACP; }

}  // namespace

std::string ShiftJisToHost(const std::string& text) {
  // 932 is the Windows code page for Shift_JIS. When host text is not UTF-8 the bytes pass
  // unchanged.
  return HostIsUtf8() ? FromWide(ToWide(text, 932), CP_UTF8) : text;
}

// Returns the arguments without the program name, in the terminal's encoding. They are taken from
// the UTF-16 command line, because argv has already been through the ANSI code page; argv serves
// only if that line cannot be split.
std::vector<std::string> TerminalArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.push_back(HostToTerminal(argv[i]));
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(FromWide(wide[i], TerminalCodePage()));
  ::LocalFree(wide);
  return args;
}

std::string TerminalToHost(const std::string& text) {
  // With equal code pages the bytes are returned untouched, so even invalid sequences survive;
  // only a real conversion goes through UTF-16.
  return TerminalCodePage() == HostCodePage() ? text : FromWide(ToWide(text, TerminalCodePage()), HostCodePage());
}

std::string HostToTerminal(const std::string& text) {
  return TerminalCodePage() == HostCodePage() ? text : FromWide(ToWide(text, HostCodePage()), TerminalCodePage());
}

std::string HostToUtf8(const std::string& text) {
  return HostIsUtf8() ? text : FromWide(ToWide(text, HostCodePage()), CP_UTF8);
}

std::string TerminalToPath(const std::string& text) { return TerminalToHost(text); }

std::string WideToHost(const std::u16string& text) {
  // wchar_t is 16 bits on Windows, so the units are copied one by one and surrogate pairs stay
  // whole.
  return FromWide(std::wstring(text.begin(), text.end()), HostCodePage());
}

void WriteTerminal(FILE* out, const std::string& hostText) {
  // WriteConsoleW bypasses the C runtime's buffer. Without the flush, text written to out earlier
  // could appear after this text.
  if (IsConsole(out)) {
    // The console shows wide text right whatever its code page.
    std::fflush(out);
    std::wstring wide = ToWide(hostText, HostCodePage());
    DWORD written = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string text = HostToTerminal(hostText);
  std::fwrite(text.data(), 1, text.size(), out);
}

bool ErrorIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Returns false when standard input is not a console, or when nothing could be read. A bare Enter
// returns true with an empty line. The prompt goes to stderr, which keeps it out of redirected
// output.
bool ReadSecretLine(const std::string& prompt, std::string* line) {
  line->clear();
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return false;
  ::SetConsoleMode(input, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::wstring typed;
  wchar_t buffer[256];
  DWORD n = 0;
  bool got = false;
  // A line longer than 256 units arrives in pieces, so reading goes on until a line feed is seen.
  // The console's former mode is restored right after the loop.
  while (::ReadConsoleW(input, buffer, 256, &n, nullptr) && n > 0) {
    got = true;
    typed.append(buffer, n);
    if (typed.find(L'\n') != std::wstring::npos) break;
  }
  ::SetConsoleMode(input, mode);
  // With echo off the user's Enter does not move the cursor, so the line break is written here.
  std::fputs("\n", stderr);
  // Cuts at the first line end character: abc\r\n becomes abc.
  const size_t end = typed.find_first_of(L"\r\n");
  if (end != std::wstring::npos) typed.resize(end);
  *line = FromWide(typed, TerminalCodePage());
  return got;
}

FILE* OpenPath(const std::string& path, const char* mode) {
  const std::string m(mode);
  return ::_wfopen(ToWide(path, HostCodePage()).c_str(), std::wstring(m.begin(), m.end()).c_str());
}

// Returns -1 for a folder or when the path cannot be looked up, which keeps 0 for an empty file.
// The high half is widened before the shift: high 1 and low 0 give 4294967296.
long long PathFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(ToWide(path, HostCodePage()).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Makes up a name but creates nothing. For stem a in process 1234 the first name ends in a-1234-1.
std::string TemporaryPath(const std::string& stem) {
  static unsigned counter = 0;
  wchar_t folder[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; both lead
  // to the fixed folder.
  std::string path = n > 0 && n <= MAX_PATH ? FromWide(std::wstring(folder, n), HostCodePage()) : std::string("c:\\temp\\");
  if (path.back() != '\\') path += '\\';
  return path + stem + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

namespace {

std::string WithBackslash(const std::string& folder) {
  return !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? folder : folder + "\\";
}

}  // namespace

bool MakeMaildir(const std::string& maildir, std::string* why) {
  const std::string base = WithBackslash(maildir);
  // The empty name stands for the Maildir itself and comes first, since CreateDirectoryA makes
  // only the last level of a path.
  for (const char* sub : {"", "tmp", "new", "cur"}) {
    std::string path = base + sub;
    if (*sub == '\0') path.pop_back();  // the name itself, not what it leads to
    const std::string name = *sub == '\0' ? "the Maildir" : std::string(sub) + "\\";
    if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      *why = "cannot make " + name;
      return false;
    }
    // ERROR_ALREADY_EXISTS is also reported when a file or link has the name, so the attributes
    // are checked in every case. Only a real folder reaches the continue.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *why = "cannot look at " + name;
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *why = name + " is a link";
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      *why = name + " is not a folder";
    } else {
      continue;
    }
    return false;
  }
  return true;
}

std::string MaildirTmp(const std::string& maildir) { return WithBackslash(maildir) + "tmp\\"; }

// Returns the delivered file's path, or an empty string on failure. The move does not allow
// copying, so path must be on the same volume as the Maildir.
std::string DeliverToMaildir(const std::string& path, const std::string& maildir) {
  static unsigned counter = 0;
  // FlushFileBuffers needs write access, though nothing is written here. Flushing before the move
  // puts the message on disk before it becomes visible in new.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  const bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  if (!flushed) return std::string();
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100 ns ticks since 1601 to seconds and microseconds since 1970.
  const unsigned long long since1970 = ticks - 116444736000000000ULL;
  // The preset name stays in use if the computer's name cannot be had.
  char host[MAX_COMPUTERNAME_LENGTH + 1] = "localhost";
  DWORD hostLength = sizeof host;
  ::GetComputerNameA(host, &hostLength);
  // With since1970 at 15000000 ticks, or 1.5 seconds, the name starts with 1.M500000P, followed by
  // the process id, Q, the counter and the host.
  const std::string name = std::to_string(since1970 / 10000000ULL) + ".M" +
                           std::to_string((since1970 / 10ULL) % 1000000ULL) + "P" +
                           std::to_string(::GetCurrentProcessId()) + "Q" + std::to_string(++counter) + "." + host;
  const std::string target = WithBackslash(maildir) + "new\\" + name;
  // MoveFileEx without MOVEFILE_REPLACE_EXISTING: a name taken meanwhile is
  // never overwritten.
  if (!::MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return std::string();
  return target;
}

// Returns the folder with a closing backslash, ready for a file name, or an empty string. A name
// already taken, such as one left by an earlier process with the same id, moves on to the next
// counter, up to 100 times; any other error ends the search at once.
std::string MakeDeliveryFolder(const std::string& maildir) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string folder = MaildirTmp(maildir) + "vexor." + std::to_string(::GetCurrentProcessId()) + "." +
                               std::to_string(++counter);
    if (::CreateDirectoryA(folder.c_str(), nullptr)) return folder + "\\";
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

// RemoveDirectoryA refuses a folder that still holds something, so files left inside are not lost.
void RemoveEmptyFolder(const std::string& folder) { ::RemoveDirectoryA(folder.c_str()); }

void OwnerOnlyNewFiles() {}

void SleepSeconds(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000); }

}  // namespace platform
