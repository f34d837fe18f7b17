// Output files of the mail file decoding: safe names inside the working
// folder, numbered names for collisions, and a writer that sends decoded
// lines to the file in blocks.
#pragma once

#include <string>

#include "platform/platform.h"
#include "read/spare_files.h"
#include "read/write_behind.h"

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

// The working folder (its text ends in the separator), held open for the
// whole decoding: every output path in it is made, checked, numbered,
// moved and removed relative to the folder held (platform::FolderFiles), so
// a folder renamed and replaced mid-run redirects no later file. A path
// elsewhere (none with a folder empty) goes by its whole path.
class OutputFolder {
 public:
  explicit OutputFolder(const char* folder);
  platform::FileHandle CreateNew(const char* path) const;
  int NameKind(const char* path) const;
  bool Remove(const char* path) const;
  bool Rename(const char* from, const char* to) const;
  // For the spare files: the name of path in the folder, or null.
  const char* NameIn(const char* path) const;
  const platform::FolderFiles& files() const { return files_; }

  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

 private:
  const std::string folder_;
  const platform::FolderFiles files_;
};

// The first free name for path (kOutputPathSize bytes) into free: path
// itself when nothing is there, else the first free "stem(n).ext". The
// extension is looked for in the last component only, so a numbered name
// stays in the same folder. False when a numbered name does not fit the
// buffer. Names are looked at in folder (null: by the whole path).
bool FreeNumberedName(const char* path, char* free, const OutputFolder* folder = nullptr);

// The call output files are written with: platform::WriteFile, unless a
// test has put one that fails in its place (nullptr puts it back).
using OutputWrite = bool (*)(platform::FileHandle file, const void* data, unsigned long size);
void SetOutputWriteForTesting(OutputWrite write);
bool WriteOutput(platform::FileHandle file, const void* data, unsigned long size);

// Writes an output file in blocks; a failed write is remembered. With an
// output thread, the writes go through it as WriteBehind says, the same
// writes of the same bytes as without.
class BlockFileWriter {
 public:
  // Files are made in folder (by the whole path without one), from spares
  // when spares are given.
  explicit BlockFileWriter(const OutputFolder* folder = nullptr, WriteBehind* output = nullptr,
                           SpareFiles* spares = nullptr)
      : folder_(folder), output_(output), spares_(spares) {}
  ~BlockFileWriter();
  // Makes a new file for writing (others may read): false when anything
  // is at path already, a link included (the collision mode has made room
  // before).
  bool Create(const char* path);
  // Room for WriteBehind::kBlockSize bytes to fill and pass to Write as
  // they are, which then costs no copy; nullptr without an output thread.
  // Write takes it over: ask again for the next bytes.
  char* Room();
  void Write(const char* bytes, int count);
  // A file handed to the output thread (number() >= 0) with nothing
  // written yet: the thread decodes part's Base64 body into it and closes
  // it (WriteBehind::DecodeInto). True when it went so; part is then the
  // thread's until it finishes.
  bool DecodeBehind(MimePart* part, int cap);
  // Flushes and closes; false when any write failed. A file handed over
  // has its outcome from the output thread (WriteBehind::Finish).
  bool Close();
  // The output thread's number of the file, or -1 when it is written here.
  int number() const { return number_; }

  BlockFileWriter(const BlockFileWriter&) = delete;
  BlockFileWriter& operator=(const BlockFileWriter&) = delete;

 private:
  void Flush(bool handOver);
  // One write of the file: here, or handed over (from now on, when
  // handOver is set).
  void Put(const char* bytes, int count, bool handOver);

  static constexpr int kBlockSize = 64 * 1024;
  static_assert(kBlockSize <= WriteBehind::kBlockSize, "a block of the writer fits a block of the pool");
  const OutputFolder* const folder_;
  WriteBehind* const output_;
  SpareFiles* const spares_;
  platform::FileHandle file_ = platform::kInvalidFile;
  int number_ = -1;
  WriteBehind::Block block_;
  int used_ = 0;
  WriteBehind::Block room_;
  bool failed_ = false;
};
