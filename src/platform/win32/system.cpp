// Time, threads, processes, run-time libraries and the named lock on Windows.
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/win32/wide_paths.h"

namespace platform {

LocalTime Now() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                   st.wMilliseconds, st.wDayOfWeek};
}

namespace {

// The result is what must be added to local time to reach UTC. For New York, Bias is 300 and
// DaylightBias -60, so summer gives 240; a zone without seasons adds neither part.
int MachineBiasMinutes() {
  TIME_ZONE_INFORMATION tz;
  DWORD mode = ::GetTimeZoneInformation(&tz);
  int bias = static_cast<int>(tz.Bias);
  if (mode == TIME_ZONE_ID_DAYLIGHT) bias += static_cast<int>(tz.DaylightBias);
  if (mode == TIME_ZONE_ID_STANDARD) bias += static_cast<int>(tz.StandardBias);
  return bias;
}

// The zone tests asked for, by registry key; empty for the machine's own.
wchar_t g_zoneKey[128];

bool AskZoneForYear(int year, TIME_ZONE_INFORMATION* tz) {
  const USHORT y = static_cast<USHORT>(year);
  if (g_zoneKey[0] == L'\0') return ::GetTimeZoneInformationForYear(y, nullptr, tz);
  DYNAMIC_TIME_ZONE_INFORMATION named;
  std::memset(&named, 0, sizeof named);
  std::wcsncpy(named.TimeZoneKeyName, g_zoneKey, 127);
  return ::GetTimeZoneInformationForYear(y, &named, tz);
}

// The rules of a year come from the registry on every ask (under Wine a
// round trip to the server for each value), and a sort asks once a file:
// the years asked for last are kept for a second, so a change of the
// machine's zone still shows within one. UseTimeZone starts them afresh.
struct KnownZone {
  int year = 0;
  unsigned generation = 0;
  DWORD asked = 0;
  bool ok = false;
  TIME_ZONE_INFORMATION tz{};
};
constexpr DWORD kZoneKeptMs = 1000;
std::mutex g_knownZonesLock;
// The low three bits of the year pick the slot, so eight years in a row never collide, while 2016
// and 2024 share slot 0 and replace each other. A blank slot has generation 0 and does not match
// the counter's first value, 1.
KnownZone g_knownZones[8];
unsigned g_zoneGeneration = 1;

// The lock is held to look up and to store, not during the slow ask, so two threads may ask for
// the same year at once. A failed ask is kept too, as ok is stored with the rules.
bool ZoneForYear(int year, TIME_ZONE_INFORMATION* tz) {
  KnownZone fresh;
  fresh.year = year;
  fresh.asked = ::GetTickCount();
  {
    std::lock_guard<std::mutex> hold(g_knownZonesLock);
    const KnownZone& known = g_knownZones[year & 7];
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 it
    // gives 512 ms.
    if (known.generation == g_zoneGeneration && known.year == year && fresh.asked - known.asked < kZoneKeptMs) {
      *tz = known.tz;
      return known.ok;
    }
    fresh.generation = g_zoneGeneration;
  }
  fresh.ok = AskZoneForYear(year, &fresh.tz) != FALSE;
  *tz = fresh.tz;
  std::lock_guard<std::mutex> hold(g_knownZonesLock);
  // Rules asked for before a change of zone are not kept.
  if (fresh.generation == g_zoneGeneration) g_knownZones[year & 7] = fresh;
  return fresh.ok;
}

int64_t Minutes(const SYSTEMTIME& time) {
  FILETIME ft;
  if (!::SystemTimeToFileTime(&time, &ft)) return 0;
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(ticks / 600000000ull);
}

}  // namespace

// Takes a moment in UTC and returns UTC minus local time in minutes: 00:00 UTC is 09:00 in Tokyo,
// which gives -540.
int TimeZoneBiasAt(int year, int month, int day, int hour, int minute) {
  // SYSTEMTIME covers 1601 to 30827.
  if (year < 1602) year = 1602;
  if (year > 30826) year = 30826;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Moving the year into range can turn a leap year into a common one: 29 February 1600 becomes
  // 1602, where that day would make the conversion fail.
  if (month == 2 && day == 29 && !leap) day = 28;
  SYSTEMTIME utc;
  std::memset(&utc, 0, sizeof utc);
  utc.wYear = static_cast<WORD>(year);
  utc.wMonth = static_cast<WORD>(month);
  utc.wDay = static_cast<WORD>(day);
  utc.wHour = static_cast<WORD>(hour);
  utc.wMinute = static_cast<WORD>(minute);
  TIME_ZONE_INFORMATION tz;
  SYSTEMTIME local;
  if (!ZoneForYear(year, &tz) || !::SystemTimeToTzSpecificLocalTime(&tz, &utc, &local)) {
    return MachineBiasMinutes();
  }
  return static_cast<int>(Minutes(utc) - Minutes(local));
}

int TimeZoneBiasMinutes() {
  if (g_zoneKey[0] == L'\0') return MachineBiasMinutes();
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  return TimeZoneBiasAt(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
}

// A null windowsKey goes back to the machine's own zone. Any other key is first tried on the year
// 2000, and one that Windows does not know returns false with the zone in use unchanged. The key
// is written before the generation is raised, so that rules stamped with the new generation were
// asked for under the new key.
bool UseTimeZone(const char* ianaName, const char* windowsKey) {
  if (windowsKey == nullptr) {
    g_zoneKey[0] = L'\0';
    std::lock_guard<std::mutex> hold(g_knownZonesLock);
    ++g_zoneGeneration;
    return true;
  }
  wchar_t key[128];
  if (::MultiByteToWideChar(CP_ACP, 0, windowsKey, -1, key, 128) == 0) return false;
  DYNAMIC_TIME_ZONE_INFORMATION named;
  std::memset(&named, 0, sizeof named);
  std::wcsncpy(named.TimeZoneKeyName, key, 127);
  TIME_ZONE_INFORMATION tz;
  if (!::GetTimeZoneInformationForYear(2000, &named, &tz)) return false;
  std::wcsncpy(g_zoneKey, key, 127);
  std::lock_guard<std::mutex> hold(g_knownZonesLock);
  ++g_zoneGeneration;
  return true;
}

uint32_t TickCount() { return ::GetTickCount(); }

void SleepMs(unsigned milliseconds) { ::Sleep(milliseconds); }

unsigned long ThreadId() { return ::GetCurrentThreadId(); }

namespace {

// Quotes one argument the way the C runtime splits a command line.
void AppendQuoted(std::string& line, const char* arg) {
  // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
  // alone need none, being special only before a quote.
  if (*arg != '\0' && std::strpbrk(arg, " \t\"") == nullptr) {
    line += arg;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (const char* p = arg; *p; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: one backslash and a quote turn into three
    // backslashes and a quote.
    if (*p == '"') line.append(backslashes * 2 + 1, '\\');
    else line.append(backslashes, '\\');
    backslashes = 0;
    line += *p;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

// The list in args ends with a null pointer, and args may itself be null. Returns -1 if the
// program did not start or its exit code cannot be read, 0 without waiting for the end if wait is
// false, and the exit code otherwise.
int RunProgram(const char* program, const char* const* args, bool wait) {
  std::string line;
  AppendQuoted(line, program);
  for (const char* const* a = args; a != nullptr && *a != nullptr; ++a) {
    line += ' ';
    AppendQuoted(line, *a);
  }
  STARTUPINFOW si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring wideLine = WidePath(line.c_str());
  if (!::CreateProcessW(WidePath(program).c_str(), &wideLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return -1;
  }
  ::CloseHandle(pi.hThread);
  int result = 0;
  if (wait) {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    result = ::GetExitCodeProcess(pi.hProcess, &code) ? static_cast<int>(code) : -1;
  }
  ::CloseHandle(pi.hProcess);
  return result;
}

bool SetEnvironment(const char* name, const char* value) {
  return ::SetEnvironmentVariableA(name, value) != 0;
}

// The address of this function finds the module that holds it, be it a DLL or the program. The
// folder keeps its trailing backslash, and one that does not fit with its terminator gives false.
bool ModuleFolder(char* out, size_t size) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleFolder), &module)) {
    return false;
  }
  wchar_t wide[MAX_PATH + 1];
  DWORD n = ::GetModuleFileNameW(module, wide, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return false;
  wchar_t* slash = std::wcsrchr(wide, L'\\');
  if (slash == nullptr) return false;
  slash[1] = L'\0';
  const std::string path = HostPath(wide);
  if (path.size() + 1 > size) return false;
  std::snprintf(out, size, "%s", path.c_str());
  return true;
}

NamedLock::NamedLock(const char* name) { handle_ = ::CreateMutexA(nullptr, FALSE, name); }

NamedLock::~NamedLock() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

void NamedLock::Acquire() {
  if (handle_ == nullptr) return;
  for (;;) {
    DWORD rc = ::WaitForSingleObject(handle_, 500);
    // A mutex left by a dead holder is ours now.
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) return;
    if (rc == WAIT_FAILED) return;
  }
}

// Windows lets only the owning thread release a mutex, once for each time it was taken.
void NamedLock::Release() {
  if (handle_ != nullptr) ::ReleaseMutex(handle_);
}

void* LoadRuntimeLibrary(const char* name) { return ::LoadLibraryExA(name, nullptr, 0); }

void* FindSymbol(void* library, const char* name) {
  return library ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name))
                 : nullptr;
}

void FreeRuntimeLibrary(void* library) {
  if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

// With out null the call writes nothing and returns the size needed. A length of -1 means that
// text ends with a null, which is then counted too.
int AnsiToWide(const char* text, int length, char16_t* out, int outCount) {
  if (text == nullptr) return 0;
  return ::MultiByteToWideChar(CP_ACP, 0, text, length, reinterpret_cast<wchar_t*>(out),
                               out ? outCount : 0);
}

int WideToAnsi(const char16_t* text, int length, char* out, int outCount) {
  if (text == nullptr) return 0;
  return ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), length, out,
                               out ? outCount : 0, nullptr, nullptr);
}

unsigned AnsiCodePage() { return ::GetACP(); }

}  // namespace platform
