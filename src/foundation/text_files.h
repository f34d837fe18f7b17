// File helpers shared by the whole library: what a path names, a line reader
// over a read-only mapping, a plain writer, unique time-stamped names and
// the activity log that several processes append to at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// 1 an existing regular file, 0 an existing directory, -1 nothing or
// anything else (a FIFO, a device, a pipe): no caller opens those.
int GetPathKind(const char* path);

// Reads a file line by line over a read-only mapping of the whole file; a
// small file is read whole into memory instead, which costs fewer calls
// than mapping it.
class MappedTextFile {
 public:
  static constexpr int kMaxLine = 511;
  // Files up to this size are read, larger ones mapped. The first read
  // takes at most kFirstRead bytes, which holds most headers, and the rest
  // comes when a line reaches past it.
  static constexpr uint32_t kReadWholeLimit = 64 * 1024;
  static constexpr uint32_t kFirstRead = 8 * 1024;

  MappedTextFile() = default;
  ~MappedTextFile();
  // Failures leave an object whose NextLine returns null. Opening the next
  // file keeps the block a small file was read into, for the next one.
  void Open(const char* path);
  // The file name in folder, opened relative to it.
  void Open(const platform::FolderFiles& folder, const char* name);
  // The next line without its line end (CR LF, CR or LF), at most kMaxLine
  // bytes: a longer line comes in pieces. Null at the end. Valid until the
  // next call.
  char* NextLine();
  // The line NextLine gave last was cut at kMaxLine bytes: the next one
  // goes on with the same line.
  bool LineWasCut() const { return cut_; }
  // The bytes of the line NextLine gave last (more than its strlen when it
  // holds a NUL byte).
  uint32_t LineLength() const { return lineLength_; }
  // Closes the file; the block stays for the next Open.
  void Close();

  MappedTextFile(const MappedTextFile&) = delete;
  MappedTextFile& operator=(const MappedTextFile&) = delete;

 private:
  platform::FileHandle file_ = platform::kInvalidFile;
  platform::Mapping mapping_;
  // Takes the open file of this size: reads or maps it.
  void Start(int64_t size);
  void ReadRest();

  unsigned char* read_ = nullptr;       // a small file's bytes, owned
  uint32_t readCapacity_ = 0;           // the bytes read_ holds room for
  const unsigned char* view_ = nullptr;  // read_ or the mapping
  uint32_t size_ = 0;                    // the bytes at hand in view_
  uint32_t unread_ = 0;                  // bytes of a small file not read yet
  char line_[kMaxLine + 1] = {};
  uint32_t position_ = 0;
  bool cut_ = false;
  uint32_t lineLength_ = 0;
};

// Writes text into a file from its first byte, without truncating it.
class TextFileWriter {
 public:
  TextFileWriter() = default;
  ~TextFileWriter() { Close(); }
  platform::FileHandle Open(const char* path);
  void Write(const char* text);
  void Close();

  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

 private:
  platform::FileHandle file_ = platform::kInvalidFile;
};

// Chooses folder + "YYYYMMDD-hhmmss" + a two- or three-digit counter +
// ".txt" that names no existing file yet, into output (outputSize bytes).
// A folder too long for the name gives an empty output.
char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize = 512);
// Where a caller making many names in one folder left off: with it, the
// counter search starts after the last name made for the same time stamp
// instead of at 0, so a burst of names costs no more file checks each.
struct UniqueNameHint {
  char base[512] = {};
  int next = 0;
};
char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize, UniqueNameHint* hint);
// As above, with each name in turn offered to claim (with its context),
// which answers whether the search ends there: by default when nothing or
// a folder has the name. A claim that creates the file at once costs one
// file call a name instead of a look and then the creation.
using NameClaim = bool (*)(const char* name, void* context);
char* MakeUniqueFileName(const char* folder, char* output, size_t outputSize, UniqueNameHint* hint, NameClaim claim,
                         void* context);
// The default claim: no file takes the name (a folder does not).
bool NameIsFree(const char* name, void* context);

// Appends one time-stamped line to the log, under the system-wide lock
// "MERISK". A path that starts with '>' starts the file afresh, and the '>'
// is removed from the caller's buffer, so the next call appends.
void AppendSharedLog(char* logPath, const char* text);

// The longest log line, time stamp and text together; a longer text is cut.
constexpr size_t kLogLineSize = 4096;
