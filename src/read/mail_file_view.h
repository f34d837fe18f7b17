// A read-only mapping of a whole mail file. Reading at or beyond its size
// sets pastEnd and yields 0xFF, and every reader gives up once it is set.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class MailFileView {
 public:
  MailFileView() = default;
  ~MailFileView() { Close(); }

  // 0, or -3 when the file is missing, empty or cannot be mapped.
  int32_t Open(const char* path);
  // Returns the status of the last open.
  int32_t Close();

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

  MailFileView(const MailFileView&) = delete;
  MailFileView& operator=(const MailFileView&) = delete;
};
