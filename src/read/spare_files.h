// Files without a name made ahead in the output folder on a thread of their
// own, so that making a file on the decoding thread is only naming it
// (platform::NameUnnamedFile), the step that decides which name it gets
// and that stays in the decoding's order. Where the system has no such
// files, or they cannot be made or named, files are made by CreateNewFile
// as they always were.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "foundation/helper_threads.h"
#include "platform/platform.h"

class OutputFolder;

class SpareFiles {
 public:
  // The thread is one of the call's helpers (none: no spares are made).
  explicit SpareFiles(HelperThreads* helpers) : helpers_(helpers) {}
  // Ends the thread (End).
  ~SpareFiles();
  // Ends the thread; the files nobody named go without a trace. Files are
  // made by CreateNewFile from now on.
  void End();

  // Up to count more files are to be made in folder (which outlives this
  // object): spares are made for them from now on, a few ahead, all in
  // the folder held.
  void Expect(const OutputFolder* folder, int count);
  // What platform::CreateNewFile(path) gives (in folder when one is
  // given), from a spare where one is ready for path's folder; never waits
  // for one.
  platform::FileHandle Create(const char* path, const OutputFolder* folder = nullptr);

  // How many files Create made from spares.
  int named() const { return named_; }

  // Tests only: Create waits for a spare while more are being made, so
  // every file after Expect is made from one.
  static void WaitForSparesForTesting(bool wait);

  SpareFiles(const SpareFiles&) = delete;
  SpareFiles& operator=(const SpareFiles&) = delete;

 private:
  // Enough to cover a run of small files; few enough that those nobody
  // takes cost little.
  static constexpr int kAhead = 16;
  void Run();
  static void RunOn(void* self) { static_cast<SpareFiles*>(self)->Run(); }
  // No spare is named or made from now on.
  void StopMaking();
  // A ready spare, or kInvalidFile.
  platform::FileHandle Take();

  std::mutex mutex_;
  std::condition_variable room_;   // the thread waits for room in ready_
  std::condition_variable filled_;  // a test's Create waits for a spare
  platform::FileHandle ready_[kAhead];
  int first_ = 0, count_ = 0;
  int wanted_ = 0;  // spares still to be made
  bool stopping_ = false;
  bool ended_ = false;  // the thread makes no more
  // Spares are made and named (the caller's own view).
  bool naming_ = false;
  int named_ = 0;
  // A spare whose name was taken: it serves the next file.
  platform::FileHandle held_ = platform::kInvalidFile;
  const OutputFolder* folder_ = nullptr;
  HelperThreads* const helpers_;
  LazyHelper thread_;
  bool expected_ = false;
};
