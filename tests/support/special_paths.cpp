#include "support/special_paths.h"

#include <chrono>
#include <future>
#include <thread>

#if !defined(_WIN32)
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
  std::thread worker(std::move(task));
  // A generous limit: this catches a wait without end, it times nothing.
  const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  for (int round = 0; !finished && round < 50; ++round) {
#if !defined(_WIN32)
    for (const SpecialPath& p : paths) {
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
  return finished;
}

}  // namespace testing_support
