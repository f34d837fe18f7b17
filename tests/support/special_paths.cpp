/*
 * Supplies names that cannot be read like a regular file, and a runner that turns an endless wait
 * on them into a failed test. The runner puts the check on a worker thread, waits on its future,
 * and on POSIX tries to release a stuck worker through the same paths.
 */
#include "support/special_paths.h"

#include <chrono>
#include <future>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testing_support {

std::vector<SpecialPath> SpecialPaths(const std::string& folder) {
#if defined(_WIN32)
  (void)folder;
  return {{"NUL device", "NUL"}, {"console", "CON"}, {"NUL device with an extension", "c:\\NUL.txt"}};
#else
  std::string fifo = folder + "fifo";
  ::mkfifo(fifo.c_str(), 0600);
  return {{"FIFO", fifo}, {"endless device", "/dev/zero"}};
#endif
}

bool FinishesWithoutHanging(const std::function<void()>& check, const std::vector<SpecialPath>& paths) {
  std::packaged_task<void()> task(check);
  std::future<void> done = task.get_future();
  // The future has to be taken first, because the task is moved into the thread here.
  std::thread worker(std::move(task));
  // A generous limit: this catches a wait without end, it times nothing.
  const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  for (int round = 0; !finished && round < 50; ++round) {
#if !defined(_WIN32)
    for (const SpecialPath& p : paths) {
      // With O_NONBLOCK this open fails at once if no reader has the FIFO open or is waiting to
      // open it. If one is, the open releases it, and the close then gives it end of file.
      int fd = ::open(p.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
#endif
    if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
  }
  (void)paths;
  if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    worker.join();
  } else {
    worker.detach();  // still stuck: the test fails, and the process ends it
  }
  // Still the result of the first wait, so a check that had to be released counts as hung.
  return finished;
}

UnopenableName::UnopenableName(const std::string& path) : path_(path) {
#if defined(_WIN32)
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  held_ = h != INVALID_HANDLE_VALUE ? h : nullptr;
#else
  // If no link was made, the cleared path keeps the destructor from unlinking something that was
  // already there.
  if (::symlink((path + ".nowhere").c_str(), path.c_str()) != 0) path_.clear();
#endif
}

UnopenableName::~UnopenableName() {
#if defined(_WIN32)
  if (held_ != nullptr) ::CloseHandle(held_);
  ::DeleteFileA(path_.c_str());
#else
  if (!path_.empty()) ::unlink(path_.c_str());
#endif
}

}  // namespace testing_support
