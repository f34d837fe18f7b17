#include "read/spare_files.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<bool> waitForSpares{false};
}  // namespace

void SpareFiles::WaitForSparesForTesting(bool wait) { waitForSpares.store(wait); }

void SpareFiles::StopMaking() {
  naming_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
}

void SpareFiles::End() {
  StopMaking();
  thread_.Join();
  for (; count_ > 0; --count_, first_ = (first_ + 1) % kAhead) platform::CloseFile(ready_[first_]);
  platform::CloseFile(held_);
  held_ = platform::kInvalidFile;
}

SpareFiles::~SpareFiles() { End(); }

void SpareFiles::Expect(const char* folder, int count) {
  if (!platform::kUnnamedFiles || expected_ || ended_ || count <= 0) return;
  expected_ = true;
  folder_ = folder;
  wanted_ = count;
  if (thread_.Running(helpers_, RunOn, this)) naming_ = true;
  else ended_ = true;
}

platform::FileHandle SpareFiles::Take() {
  if (held_ != platform::kInvalidFile) {
    const platform::FileHandle spare = held_;
    held_ = platform::kInvalidFile;
    return spare;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (waitForSpares.load()) filled_.wait(lock, [this] { return count_ > 0 || ended_ || wanted_ == 0; });
  if (count_ == 0) {
    // This file is made as always: one spare fewer is wanted, so none is
    // left over at the end.
    if (wanted_ > 0) --wanted_;
    return platform::kInvalidFile;
  }
  const platform::FileHandle spare = ready_[first_];
  first_ = (first_ + 1) % kAhead;
  // The thread sleeps while the spares are all there; it is woken once
  // half are taken, so that it makes them in runs, not one per wake-up.
  if (count_-- == kAhead / 2 + 1) room_.notify_one();
  return spare;
}

platform::FileHandle SpareFiles::Create(const char* path) {
  // A spare belongs to its folder: a file elsewhere is made as always.
  const char* separator = std::strrchr(path, platform::kPathSeparator);
  const size_t folderLength = separator != nullptr ? static_cast<size_t>(separator - path + 1) : 0;
  if (!naming_ || folderLength != folder_.size() || std::strncmp(path, folder_.c_str(), folderLength) != 0) {
    return platform::CreateNewFile(path);
  }
  const platform::FileHandle spare = Take();
  if (spare == platform::kInvalidFile) return platform::CreateNewFile(path);
  const int named = platform::NameUnnamedFile(spare, path);
  if (named == 1) {
    ++named_;
    return spare;
  }
  if (named == 0) {
    held_ = spare;
    return platform::kInvalidFile;
  }
  // Spares cannot be named here: none are made from now on.
  platform::CloseFile(spare);
  StopMaking();
  return platform::CreateNewFile(path);
}

void SpareFiles::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock, [this] { return stopping_ || (count_ < kAhead && wanted_ > 0); });
    if (stopping_ || wanted_ == 0) break;
    lock.unlock();
    const platform::FileHandle file = platform::MakeUnnamedFile(folder_.c_str());
    lock.lock();
    if (file == platform::kInvalidFile) break;
    ready_[(first_ + count_++) % kAhead] = file;
    --wanted_;
    filled_.notify_one();
  }
  ended_ = true;
  filled_.notify_one();
}
