// Paths that name something other than a regular file, for tests that the
// library refuses them at once: a FIFO and /dev/zero on POSIX, the device
// names NUL and CON on Windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct SpecialPath {
  std::string kind;  // for messages
  std::string path;
};

// The special paths of this target; the FIFO is made in folder.
std::vector<SpecialPath> SpecialPaths(const std::string& folder);

// Runs check on a thread of its own and waits for it at most a few seconds:
// false when it was still running (it would have hung). A check held in
// opening a FIFO of SpecialPaths is then let go by opening its other end.
bool FinishesWithoutHanging(const std::function<void()>& check, const std::vector<SpecialPath>& paths);

// A name that a listing of its folder shows but that no open of it reaches,
// while the object lives: a link to nothing on POSIX, a file held open
// without sharing on Windows.
class UnopenableName {
 public:
  explicit UnopenableName(const std::string& path);
  ~UnopenableName();
  UnopenableName(const UnopenableName&) = delete;
  UnopenableName& operator=(const UnopenableName&) = delete;

 private:
  std::string path_;
  void* held_ = nullptr;
};

}  // namespace testing_support
