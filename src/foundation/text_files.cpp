#include "foundation/text_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int GetPathKind(const char* path) { return platform::PathKind(path); }

// ---- MappedTextFile ---------------------------------------------------------

namespace {

// The offset of the first CR or LF in bytes[0, n), or n: eight bytes a step.
uint32_t FindLineEnd(const unsigned char* bytes, uint32_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    const uint64_t cr = word ^ (kOnes * '\r'), lf = word ^ (kOnes * '\n');
    // The high bit of each byte that is zero in cr or lf, and no other.
    const uint64_t hits = ~(((cr & kLow7) + kLow7) | cr | kLow7) | ~(((lf & kLow7) + kLow7) | lf | kLow7);
    if (hits != 0) {
      for (uint32_t k = i;; ++k) {
        if (bytes[k] == '\r' || bytes[k] == '\n') return k;
      }
    }
  }
  while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
  return i;
}

}  // namespace

void MappedTextFile::Open(const char* path) {
  Close();
  int64_t size = -1;
  file_ = platform::OpenForReading(path, platform::Share::ReadWrite, &size);
  Start(size);
}

void MappedTextFile::Open(const platform::FolderFiles& folder, const char* name) {
  Close();
  int64_t size = -1;
  file_ = folder.Open(name, platform::ReadingOptions(), &size);
  Start(size);
}

void MappedTextFile::Start(int64_t size) {
  if (file_ == platform::kInvalidFile) return;
  // Mail files are read whole through one 32-bit view.
  if (size <= 0 || size > UINT32_MAX) return;
  if (size <= kReadWholeLimit) {
    // The block of the file read before serves again when it is large
    // enough; it is never smaller than a first read, so that a run of small
    // files needs one block.
    if (static_cast<uint64_t>(size) > readCapacity_) {
      const uint32_t room = std::max(static_cast<uint32_t>(size), kFirstRead);
      std::free(read_);
      read_ = static_cast<unsigned char*>(std::malloc(room));
      readCapacity_ = read_ != nullptr ? room : 0;
    }
    if (read_ == nullptr) return;
    view_ = read_;
    unread_ = static_cast<uint32_t>(size);
    long n = platform::ReadFile(file_, read_, std::min<uint32_t>(unread_, kFirstRead));
    if (n > 0) {
      size_ = static_cast<uint32_t>(n);
      unread_ -= size_;
    }
    if (n <= 0 || unread_ == 0) ReadRest();
    return;
  }
  size_ = static_cast<uint32_t>(size);
  if (platform::MapReadOnly(file_, size_, &mapping_)) view_ = mapping_.view;
  else size_ = 0;
}

void MappedTextFile::ReadRest() {
  while (unread_ > 0) {
    long n = platform::ReadFile(file_, read_ + size_, unread_);
    if (n <= 0) break;
    size_ += static_cast<uint32_t>(n);
    unread_ -= static_cast<uint32_t>(n);
  }
  // A file that shrank meanwhile gives what it still held.
  unread_ = 0;
  platform::CloseFile(file_);
  file_ = platform::kInvalidFile;
}

char* MappedTextFile::NextLine() {
  // A line and its line end lie within the bytes at hand.
  if (unread_ > 0 && size_ - position_ < static_cast<uint32_t>(kMaxLine) + 2) ReadRest();
  const unsigned char* view = view_;
  if (view == nullptr || position_ >= size_) return nullptr;
  uint32_t start = position_;
  const uint32_t window = std::min<uint32_t>(size_ - start, static_cast<uint32_t>(kMaxLine));
  uint32_t end = start + FindLineEnd(view + start, window);
  std::memcpy(line_, view + start, end - start);
  line_[end - start] = '\0';
  lineLength_ = end - start;
  position_ = end;
  cut_ = end < size_ && view[end] != '\r' && view[end] != '\n';
  if (end < size_ && (view[end] == '\r' || view[end] == '\n')) {
    ++position_;
    // Only CR LF is one line end: LF LF is two, so an empty line of a file
    // with bare LF ends (the blank line after a header) is not lost.
    if (view[end] == '\r' && position_ < size_ && view[position_] == '\n') ++position_;
  }
  return line_;
}

void MappedTextFile::Close() {
  if (mapping_.view != nullptr || mapping_.handle != nullptr) platform::Unmap(&mapping_);
  view_ = nullptr;
  if (file_ != platform::kInvalidFile) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
  }
  size_ = 0;
  unread_ = 0;
  position_ = 0;
  cut_ = false;
}

MappedTextFile::~MappedTextFile() {
  Close();
  std::free(read_);
}

// ---- TextFileWriter ----------------------------------------------------------

platform::FileHandle TextFileWriter::Open(const char* path) {
  Close();
  file_ = platform::OpenForWriting(path, platform::Disposition::OpenAlways);
  return file_;
}

void TextFileWriter::Write(const char* text) {
  if (file_ == platform::kInvalidFile || text == nullptr) return;
  platform::WriteFile(file_, text, static_cast<unsigned long>(std::strlen(text)));
}

void TextFileWriter::Close() {
  if (file_ != platform::kInvalidFile) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
  }
}

// ---- MakeUniqueFileName ---------------------------------------------------------

char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize) {
  return MakeUniqueFileName(folder, output, outputSize, nullptr);
}

bool NameIsFree(const char* name, void*) {
  // A file takes the name, and so does a link, dangling or not; a folder
  // does not.
  const int kind = platform::NameKind(name);
  return kind == -1 || kind == 0;
}

char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize, UniqueNameHint* hint) {
  return MakeUniqueFileName(folder, output, outputSize, hint, NameIsFree, nullptr);
}

char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize, UniqueNameHint* hint, NameClaim claim,
                         void* context) {
  if (output == nullptr || outputSize == 0) return output;
  output[0] = '\0';
  if (folder == nullptr) folder = "";
  const platform::LocalTime t = platform::Now();
  size_t n = std::strlen(folder);
  const char separator[2] = {(n > 0 && folder[n - 1] == platform::kPathSeparator) ? '\0'
                                                                              : platform::kPathSeparator,
                             '\0'};
  char base[512];
  int baseLength = std::snprintf(base, sizeof base, "%s%s%d%02d%02d-%02d%02d%02d", folder, separator,
                                 t.year, t.month, t.day, t.hour, t.minute, t.second);
  // Room for the widest counter we try and ".txt": otherwise refuse rather
  // than hand out a cut name.
  constexpr int kMaxCounter = 99999;
  if (baseLength < 0 || static_cast<size_t>(baseLength) >= sizeof base ||
      static_cast<size_t>(baseLength) + 5 + 4 + 1 > outputSize) {
    return output;
  }
  int first = 0;
  if (hint != nullptr) {
    if (std::strcmp(hint->base, base) == 0) first = hint->next;
    std::snprintf(hint->base, sizeof hint->base, "%s", base);
  }
  for (int counter = first; counter <= kMaxCounter; ++counter) {
    std::snprintf(output, outputSize, counter < 100 ? "%s%02d.txt" : "%s%03d.txt", base, counter);
    if (claim(output, context)) {
      if (hint != nullptr) hint->next = counter + 1;
      return output;
    }
  }
  output[0] = '\0';
  return output;
}

// ---- AppendSharedLog ----------------------------------------------------------

void AppendSharedLog(char* logPath, const char* text) {
  if (logPath == nullptr) return;
  if (text == nullptr) text = "";
  const platform::LocalTime t = platform::Now();
  char line[kLogLineSize];
  int stamp = std::snprintf(line, sizeof line, "%06ld %d/%02d/%02d %02d:%02d:%02d.%03d  ",
                            static_cast<long>(platform::ThreadId()), t.year, t.month, t.day,
                            t.hour, t.minute, t.second, t.milliseconds);
  // The text is cut to what the line holds, keeping room for CR LF.
  size_t used = static_cast<size_t>(stamp);
  size_t room = sizeof line - used - 3;
  size_t textLength = std::strlen(text);
  if (textLength > room) textLength = room;
  std::memcpy(line + used, text, textLength);
  used += textLength;
  line[used++] = '\r';
  line[used++] = '\n';

  platform::NamedLock lock("MERISK");
  lock.Acquire();
  platform::OpenOptions options;
  options.access = platform::Access::Write;
  options.share = platform::Share::Read;
  if (logPath[0] == '>') {
    std::memmove(logPath, logPath + 1, std::strlen(logPath));
    options.disposition = platform::Disposition::CreateAlways;
  } else {
    options.disposition = platform::Disposition::OpenAlways;
  }
  platform::FileHandle file = platform::OpenFile(logPath, options);
  if (file != platform::kInvalidFile) {
    platform::SeekFile(file, 0, platform::SeekFrom::End);
    platform::WriteFile(file, line, static_cast<unsigned long>(used));
    platform::CloseFile(file);
  }
  lock.Release();
}
