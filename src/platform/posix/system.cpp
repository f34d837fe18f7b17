// Time, threads, processes, run-time libraries and the named lock on POSIX.
#include "platform/platform.h"
#include "platform/host_text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

LocalTime Now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::localtime_r(&ts.tv_sec, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000),
                   tm.tm_wday};
}

namespace {

// The C library's zone conversions share one lock, and a thread that finds
// it taken sleeps in the kernel and is woken from there: two system calls
// whenever two threads of a sort convert a date at once. A conversion takes
// a fraction of a microsecond, so the library's threads wait for one
// another here, spinning, and find the C library's lock free.
std::atomic<bool> g_zoneCallsBusy{false};

class ZoneCallsHeld {
 public:
  ZoneCallsHeld() {
    while (g_zoneCallsBusy.exchange(true, std::memory_order_acquire)) {
      // A holder that lost its processor is given the chance to go on.
      for (int spins = 0; g_zoneCallsBusy.load(std::memory_order_relaxed); ++spins) {
        if (spins == kSpinsBeforeYielding) {
          std::this_thread::yield();
          spins = 0;
        }
      }
    }
  }
  ~ZoneCallsHeld() { g_zoneCallsBusy.store(false, std::memory_order_release); }
  ZoneCallsHeld(const ZoneCallsHeld&) = delete;
  ZoneCallsHeld& operator=(const ZoneCallsHeld&) = delete;

 private:
  static constexpr int kSpinsBeforeYielding = 4096;
};

int BiasNow() {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  return static_cast<int>(-tm.tm_gmtoff / 60);
}

}  // namespace

int TimeZoneBiasMinutes() {
  ZoneCallsHeld held;
  return BiasNow();
}

int TimeZoneBiasAt(int year, int month, int day, int hour, int minute) {
  ZoneCallsHeld held;
  struct tm utc {};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  time_t moment = ::timegm(&utc);
  struct tm local;
  if (moment == static_cast<time_t>(-1) || ::localtime_r(&moment, &local) == nullptr) return BiasNow();
  return static_cast<int>(-local.tm_gmtoff / 60);
}

bool UseTimeZone(const char* ianaName, const char* windowsKey) {
  if (ianaName == nullptr) {
    ::unsetenv("TZ");
  } else {
    // An unknown name would silently mean UTC.
    std::string file = std::string("/usr/share/zoneinfo/") + ianaName;
    if (std::strstr(ianaName, "..") != nullptr || ::access(file.c_str(), R_OK) != 0) return false;
    ::setenv("TZ", (std::string(":") + ianaName).c_str(), 1);
  }
  ::tzset();
  return true;
}

uint32_t TickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
}

void SleepMs(unsigned milliseconds) {
  struct timespec ts{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

unsigned long ThreadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

int RunProgram(const char* program, const char* const* args, bool wait) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const char* const* a = args; a != nullptr && *a != nullptr; ++a) {
    argv.push_back(const_cast<char*>(*a));
  }
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, host::PathToUtf8(program).c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  if (!wait) return 0;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SetEnvironment(const char* name, const char* value) {
  return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

bool ModuleFolder(char* out, size_t size) {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  char resolved[4096];
  const std::string hostPath = host::PathFromUtf8(::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
  const char* path = hostPath.c_str();
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  size_t n = static_cast<size_t>(slash - path) + 1;
  if (n + 1 > size) return false;
  std::memcpy(out, path, n);
  out[n] = '\0';
  return true;
}

// The lock is an exclusive flock on a file of that name in the temporary
// folder: the kernel drops it when a holder dies, as Windows abandons a mutex.
NamedLock::NamedLock(const char* name) {
  char path[1024];
  TempFolder(path, sizeof path);
  size_t n = std::strlen(path);
  std::snprintf(path + n, sizeof path - n, "%s", name);
  int fd = ::open(host::PathToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}

NamedLock::~NamedLock() {
  if (handle_ != nullptr) ::close(static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1));
}

void NamedLock::Acquire() {
  if (handle_ == nullptr) return;
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void NamedLock::Release() {
  if (handle_ == nullptr) return;
  ::flock(static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1), LOCK_UN);
}

void* LoadRuntimeLibrary(const char* name) {
  return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void FreeRuntimeLibrary(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace platform
