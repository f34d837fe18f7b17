#include "read/spare_files.h"

#include <atomic>
#include <cstring>

#include "read/output_files.h"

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

void SpareFiles::Expect(const OutputFolder* folder, int count) {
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

platform::FileHandle SpareFiles::Create(const char* path, const OutputFolder* folder) {
  // A spare belongs to its folder: a file elsewhere is made as always.
  const char* name = naming_ ? folder_->NameIn(path) : nullptr;
  if (name == nullptr) return folder != nullptr ? folder->CreateNew(path) : platform::CreateNewFile(path);
  const platform::FileHandle spare = Take();
  if (spare == platform::kInvalidFile) return folder_->CreateNew(path);
  const int named = folder_->files().NameUnnamed(spare, name);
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
  return folder_->CreateNew(path);
}

void SpareFiles::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock, [this] { return stopping_ || (count_ < kAhead && wanted_ > 0); });
    if (stopping_ || wanted_ == 0) break;
    lock.unlock();
    const platform::FileHandle file = folder_->files().MakeUnnamed();
    lock.lock();
    if (file == platform::kInvalidFile) break;
    ready_[(first_ + count_++) % kAhead] = file;
    --wanted_;
    filled_.notify_one();
  }
  ended_ = true;
  filled_.notify_one();
}
