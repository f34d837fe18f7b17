#include "foundation/text_files.h"

#include <cstdio>
#include <cstring>

int GetPathKind(const char* path) { return platform::PathKind(path); }

// ---- MappedTextFile ---------------------------------------------------------

void MappedTextFile::Open(const char* path) {
  Close();
  size_ = 0;
  position_ = 0;
  file_ = platform::OpenForReading(path);
  if (file_ == platform::kInvalidFile) return;
  int64_t size = platform::FileSize(file_);
  // Mail files are read whole through one 32-bit view.
  if (size <= 0 || size > UINT32_MAX) return;
  size_ = static_cast<uint32_t>(size);
  if (!platform::MapReadOnly(file_, size_, &mapping_)) size_ = 0;
}

char* MappedTextFile::NextLine() {
  const unsigned char* view = mapping_.view;
  if (view == nullptr || position_ >= size_) return nullptr;
  uint32_t start = position_;
  uint32_t end = start;
  while (end < size_ && end - start < static_cast<uint32_t>(kMaxLine) && view[end] != '\r' &&
         view[end] != '\n') {
    ++end;
  }
  std::memcpy(line_, view + start, end - start);
  line_[end - start] = '\0';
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
  if (file_ != platform::kInvalidFile) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
  }
  size_ = 0;
  position_ = 0;
  cut_ = false;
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

char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize, UniqueNameHint* hint) {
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
    if (GetPathKind(output) != 1) {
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
