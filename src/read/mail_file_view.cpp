/*
 * Holds a mail file mapped read-only and steers which of its pages are in memory. A view either
 * opens the file itself or borrows the mapping of another view, and Close puts both kinds back to
 * unopened. While reading on, DropBehind and MapAhead pass page ranges to a mover that is made on
 * first use.
 */
#include "read/mail_file_view.h"

#include <algorithm>
#include <cstring>

int32_t MailFileView::Open(const char* path) {
  Close();
  file = platform::OpenForReading(path);
  if (file != platform::kInvalidFile) {
    int64_t length = platform::FileSize(file);
    // Offsets are 32-bit: a larger file is refused, never read in part.
    if (length >= 1 && length <= INT32_MAX &&
        platform::MapReadOnly(file, static_cast<uint32_t>(length), &mapping)) {
      size = static_cast<int32_t>(length);
      data = mapping.view;
      const void* firstLf = std::memchr(data, '\n', static_cast<size_t>(size));
      const int64_t lf = firstLf != nullptr ? static_cast<const unsigned char*>(firstLf) - data : -1;
      // The first line end speaks for the whole file; an LF at offset 0 has no byte before it and
      // counts as bare.
      bareLf = lf >= 0 && (lf == 0 || data[lf - 1] != '\r');
      pastEnd = 0;
      status = 0;
      isOpen = 1;
      return 0;
    }
    platform::CloseFile(file);
    file = platform::kInvalidFile;
  }
  status = -3;
  return -3;
}

// Shares the owner's mapping without its file handle, so the owner must stay open as long as this
// view reads.
void MailFileView::Borrow(const MailFileView& owner) {
  Close();
  data = owner.data;
  size = owner.size;
  bareLf = owner.bareLf;
  mapping = owner.mapping;
  helpers = owner.helpers;
  pastEnd = 0;
  status = owner.isOpen ? 0 : -3;
  isOpen = owner.isOpen;
  borrowed_ = true;
}

void MailFileView::DropBehind(int64_t offset) {
  // A little is kept behind the reader: line ends look one byte back.
  int64_t upTo = offset - (1 << 20);
  if (upTo <= dropped_) return;
  Mover().Drop(static_cast<uint32_t>(dropped_), static_cast<uint32_t>(upTo - dropped_));
  dropped_ = upTo;
}

void MailFileView::MapAhead(int64_t offset) {
  // What an earlier call already asked for is left out.
  const int64_t from = std::max(offset, ahead_);
  ahead_ = std::min<int64_t>(size, offset + kAheadStep);
  if (ahead_ > from) Mover().Ahead(static_cast<uint32_t>(from), static_cast<uint32_t>(ahead_ - from));
}

PageMover& MailFileView::Mover() {
  if (mover_ == nullptr) mover_.reset(new PageMover(mapping, helpers));
  return *mover_;
}

int32_t MailFileView::Close() {
  // The mover is done with the mapping before it goes.
  mover_.reset();
  // Only the view that made the mapping unmaps it; a borrower just forgets it.
  if (!borrowed_ && (mapping.view != nullptr || mapping.handle != nullptr)) platform::Unmap(&mapping);
  borrowed_ = false;
  dropped_ = -1;
  ahead_ = 0;
  mapping = platform::Mapping();
  data = nullptr;
  bareLf = 0;
  if (file != platform::kInvalidFile) {
    platform::CloseFile(file);
    file = platform::kInvalidFile;
  }
  isOpen = 0;
  // Closing leaves status alone, so this is still the result of the last Open or Borrow.
  return status;
}
