// A read-only mapping of a whole mail file. Reading at or beyond its size
// sets pastEnd and yields 0xFF, and every reader gives up once it is set.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "read/page_mover.h"

class MailFileView {
 public:
  MailFileView() = default;
  ~MailFileView() { Close(); }

  // 0, or -3 when the file is missing, empty or cannot be mapped.
  int32_t Open(const char* path);
  // Shares the mapping of an open view without any file calls; Close then
  // forgets it and leaves the owner's mapping alone.
  void Borrow(const MailFileView& owner);
  // Returns the status of the last open.
  int32_t Close();

  // Reading has moved on to offset: the pages well behind it may leave
  // memory, so a large file read front to back keeps memory flat, and once
  // a reader has gone far the pages ahead of it come in a window at a time.
  void Passed(int64_t offset) {
    if (dropped_ < 0) dropped_ = begun_ = offset;  // where this reader began
    if (mover_ != nullptr) mover_->ReaderAt(offset);
    if (offset - begun_ >= kAheadAfter && offset + kAheadStep / 2 > ahead_) MapAhead(offset);
    if (offset - dropped_ >= kDropStep) DropBehind(offset);
  }

  unsigned char At(int64_t offset) {
    if (offset >= size || offset < 0) {
      if (offset >= size) pastEnd = 1;
      return 0xFF;
    }
    return data[offset];
  }

  const unsigned char* data = nullptr;
  platform::FileHandle file = platform::kInvalidFile;
  int32_t status = 0;
  int32_t isOpen = 0;
  int32_t pastEnd = 0;
  int32_t size = -1;
  platform::Mapping mapping;
  // The file ends its lines with a bare LF (its first line does): every
  // LF is then a line end, and readers hand lines out with CR LF, as the
  // same message with CR LF line ends reads.
  int32_t bareLf = 0;
  // The call's helpers, for the page mover and the shared delimiter
  // search; null: the reader does that work itself. Borrow shares it.
  HelperThreads* helpers = nullptr;

 private:
  static constexpr int64_t kDropStep = 4 << 20;
  // A short read (a small part) costs no extra call.
  static constexpr int64_t kAheadAfter = 1 << 20;
  static constexpr int64_t kAheadStep = 2 << 20;
  void DropBehind(int64_t offset);
  void MapAhead(int64_t offset);
  PageMover& Mover();
  int64_t dropped_ = -1;
  int64_t begun_ = 0;
  int64_t ahead_ = 0;  // the pages before it have been brought in
  // Brings pages in and lets them go for a long reader, on its own thread.
  std::unique_ptr<PageMover> mover_;
  bool borrowed_ = false;

 public:

  MailFileView(const MailFileView&) = delete;
  MailFileView& operator=(const MailFileView&) = delete;
};
