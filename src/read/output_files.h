// Output files of the mail file decoding: safe names inside the working
// folder, numbered names for collisions, and a writer that sends decoded
// lines to the file in blocks.
#pragma once

#include <string>

#include "platform/platform.h"

// Output paths (folder and name) must fit these buffers.
constexpr int kOutputPathSize = 512;

// The last component of a name (after the last '\', '/' or ':' outside
// Shift_JIS pairs, a pair being a lead byte and a byte that can follow it)
// with control bytes and the characters Windows forbids in names turned
// into '_', and trailing dots and blanks dropped. Empty when nothing usable
// is left: an empty name, "." or "..", only dots and blanks, or a device
// name (CON, NUL, AUX, PRN, CONIN$, CONOUT$, COM1-9, LPT1-9, with or
// without an extension).
std::string SafeFileName(const char* name);

// The name a part without a usable name is written under: "part" and its
// number, with an extension from its subtype ("bin" without one).
std::string GeneratedFileName(int number, const char* subtype);

// folder + name into out (kOutputPathSize bytes); false when it does not fit.
bool JoinOutputPath(const char* folder, const std::string& name, char* out);

// path (kOutputPathSize bytes) names an existing file or folder: mode 1
// turns it into the first free "stem(n).ext"; mode 2 moves the existing
// file there and keeps path. The extension is looked for in the last
// component only, so a numbered name stays in the same folder. False when
// a numbered name does not fit the buffer.
bool NumberedFileName(char* path, int mode);

// The call output files are written with: platform::WriteFile, unless a
// test has put one that fails in its place (nullptr puts it back).
using OutputWrite = bool (*)(platform::FileHandle file, const void* data, unsigned long size);
void SetOutputWriteForTesting(OutputWrite write);
bool WriteOutput(platform::FileHandle file, const void* data, unsigned long size);

// Writes an output file in blocks; a failed write is remembered.
class BlockFileWriter {
 public:
  BlockFileWriter() = default;
  ~BlockFileWriter() { Close(); }
  // Makes a new file for writing (others may read): false when anything
  // is at path already, a link included (the collision mode has made room
  // before).
  bool Create(const char* path);
  void Write(const char* bytes, int count);
  // Flushes and closes; false when any write failed.
  bool Close();

  BlockFileWriter(const BlockFileWriter&) = delete;
  BlockFileWriter& operator=(const BlockFileWriter&) = delete;

 private:
  void Flush();

  static constexpr int kBlockSize = 64 * 1024;
  platform::FileHandle file_ = platform::kInvalidFile;
  std::string block_;
  bool failed_ = false;
};
