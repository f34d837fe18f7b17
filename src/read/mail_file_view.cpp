#include "read/mail_file_view.h"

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

int32_t MailFileView::Close() {
  if (mapping.view != nullptr || mapping.handle != nullptr) platform::Unmap(&mapping);
  mapping = platform::Mapping();
  data = nullptr;
  if (file != platform::kInvalidFile) {
    platform::CloseFile(file);
    file = platform::kInvalidFile;
  }
  isOpen = 0;
  return status;
}
