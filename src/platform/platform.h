// The small interface the library needs from the operating system. Two
// implementations: src/platform/win32 (the real Windows calls) and
// src/platform/posix (our own layer). Nothing else in the tree includes an
// OS header; everything else calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// ---- files ---------------------------------------------------------------

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

enum class Access { Read, Write, ReadWrite };
enum class Disposition {
  OpenExisting,   // fail when missing
  CreateAlways,   // create or truncate
  OpenAlways,     // open or create, no truncation
  CreateNew,      // fail when present
};
enum class Share { None, Read, ReadWrite };

struct OpenOptions {
  Access access = Access::Read;
  Disposition disposition = Disposition::OpenExisting;
  Share share = Share::Read;
  bool sequential = false;  // a hint that the file is read front to back
  bool ownerOnly = false;   // a new file is readable by its owner only
};

// Opens a regular file only: a directory, FIFO, device, pipe or console is
// refused (kInvalidFile), judged on the open handle. Never waits, whatever
// the path names. With size, the file's size goes there (-1 when unknown),
// found by the same check, so it costs no call of its own. CreateNew makes
// the file exclusively and never through a link: anything already there, a
// dangling link too, fails the call (POSIX O_CREAT|O_EXCL|O_NOFOLLOW;
// Windows CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT). Every file made
// from a name that came in mail or from a server is made this way
// (CreateNewFile).
FileHandle OpenFile(const char* path, const OpenOptions& options, int64_t* size = nullptr);
// The options of a new file for writing that others may read, made as
// CreateNew says.
inline OpenOptions NewFileOptions(bool sequential) {
  OpenOptions options;
  options.access = Access::Write;
  options.disposition = Disposition::CreateNew;
  options.share = Share::Read;
  options.sequential = sequential;
  return options;
}
inline FileHandle CreateNewFile(const char* path, bool sequential = false) {
  return OpenFile(path, NewFileOptions(sequential));
}
// Files without a name, made ahead so that only the naming is left when
// the name is known (POSIX O_TMPFILE, then linkat). kUnnamedFiles is false
// where the system has none (Windows).
extern const bool kUnnamedFiles;
// A new file without a name in folder (its final separator may be there),
// as CreateNewFile would make it there; kInvalidFile where the folder's
// file system has no such files or none can be made.
FileHandle MakeUnnamedFile(const char* folder);
// Gives file, from MakeUnnamedFile for the folder of path, the name path,
// exclusively as CreateNew does: 1 named, 0 something is there already
// (a link too, dangling or not), -1 it could not be named so (then
// CreateNewFile tells what path gives).
int NameUnnamedFile(FileHandle file, const char* path);
// The options of an existing file read front to back.
inline OpenOptions ReadingOptions(Share share = Share::ReadWrite) {
  OpenOptions options;
  options.share = share;
  options.sequential = true;
  return options;
}
// An existing file opened to be read front to back.
inline FileHandle OpenForReading(const char* path, Share share = Share::ReadWrite, int64_t* size = nullptr) {
  return OpenFile(path, ReadingOptions(share), size);
}
// A file opened to be written while others may read it.
inline FileHandle OpenForWriting(const char* path, Disposition disposition) {
  OpenOptions options;
  options.access = Access::Write;
  options.disposition = disposition;
  options.share = Share::Read;
  return OpenFile(path, options);
}
// A folder held open while many of its files are opened by name: POSIX
// opens them relative to it (openat), so the folder's path is not walked
// again for every file; Windows opens folder\name. Where the folder cannot
// be held, files open by their whole path as OpenFile does.
class FolderFiles {
 public:
  explicit FolderFiles(const char* folder);
  ~FolderFiles();
  // OpenFile for name, a name in the folder without any separator.
  FileHandle Open(const char* name, const OpenOptions& options, int64_t* size = nullptr) const;

  // The calls below act on a name in the held folder as the calls of the
  // same names act on a path, so a folder renamed and replaced (by a link
  // or another folder) after it was held is never written into: POSIX
  // makes, names and checks relative to the descriptor (openat, linkat,
  // fstatat, unlinkat, renameat); Windows holds a handle on the folder that
  // keeps it from being renamed, and refuses (and removes) a new file whose
  // final path is not in it.
  FileHandle CreateNew(const char* name, bool sequential = false) const;
  int NameKind(const char* name) const;
  bool Remove(const char* name) const;
  bool Rename(const char* from, const char* to) const;
  FileHandle MakeUnnamed() const;
  int NameUnnamed(FileHandle file, const char* name) const;
  // The folder could be held.
  bool Held() const { return handle_ != -1; }

  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;

 private:
  std::string folder_;
  intptr_t handle_ = -1;  // the folder's descriptor (Windows: its handle)
};
// Reads up to size bytes; returns the count read, 0 at the end, -1 on error.
long ReadFile(FileHandle file, void* buffer, unsigned long size);
// Writes all bytes; returns false when not all of them were written.
bool WriteFile(FileHandle file, const void* data, unsigned long size);
enum class SeekFrom { Begin, Current, End };
// Returns the new position, or -1.
int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from);
// Returns the size, or -1.
int64_t FileSize(FileHandle file);
// Pushes the file's written bytes to stable storage; false when that failed.
bool FlushFile(FileHandle file);
void CloseFile(FileHandle file);

// A read-only view of a whole file.
struct Mapping {
  void* handle = nullptr;  // the mapping object (Windows) or the length (POSIX)
  const unsigned char* view = nullptr;
  uint32_t size = 0;
};
// Maps size bytes of an open file read-only; false on failure.
bool MapReadOnly(FileHandle file, uint32_t size, Mapping* mapping);
void Unmap(Mapping* mapping);
// The bytes [offset, offset + length) of a mapping will not be read again
// soon: their pages may leave the process's memory (a later read brings them
// back from the file). Whole pages inside the range only.
void DropMappedPages(const Mapping& mapping, uint32_t offset, uint32_t length);
// The bytes [offset, offset + length) of a mapping are read next: their
// pages come into the process's memory in one call where the system can
// (POSIX), instead of a fault every few pages. A hint only.
void MapPagesAhead(const Mapping& mapping, uint32_t offset, uint32_t length);

// -1 nothing (or unreadable, or neither a directory nor a regular file: a
// FIFO, a device, a pipe), 0 directory, 1 regular file.
int PathKind(const char* path);
// What the name itself is, links not followed (lstat): -1 nothing there,
// 0 a folder, 1 a regular file of exactly this name, 2 anything else (a
// link, dangling or not, a device, or on Windows a file that the name only
// reaches as its 8.3 short name). For checks before a file is made or
// replaced.
int NameKind(const char* path);
bool RemoveFile(const char* path);
// Tests only: a symbolic link at link naming target (which need not
// exist). False where links cannot be made so (on Windows).
bool MakeSymbolicLink(const char* target, const char* link);
// Tests only: the 8.3 short name of an existing file (its last component),
// empty where it has none or names have no such form (POSIX).
std::string ShortFileName(const char* path);
bool RenameFile(const char* from, const char* to);
// The system temporary folder with its final separator, into out (size
// bytes). Falls back to kFallbackTempFolder.
void TempFolder(char* out, size_t size);
// A new empty file with a unique name in folder, named prefix + digits;
// its path goes into out (at least 512 bytes). False when none was made.
bool MakeTempFile(const char* folder, const char* prefix, char* out, size_t size);

bool MakeFolder(const char* path);
bool RemoveFolder(const char* path);
struct FolderEntry {
  char name[260];
  bool directory;
};
// Calls visit for every entry of folder but "." and ".."; stops when it
// returns false. False when the folder cannot be read.
bool ListFolder(const char* folder, bool (*visit)(const FolderEntry& entry, void* context),
                void* context);

extern const char kPathSeparator;
extern const char* const kFallbackTempFolder;

// ---- time, threads, processes ---------------------------------------------

struct LocalTime {
  int year, month, day, hour, minute, second, milliseconds;
  int weekday;  // 0 Sunday
};
LocalTime Now();
// Minutes to add to local time to get UTC at this moment (west positive), so
// local = UTC - bias. Includes daylight saving when in effect.
int TimeZoneBiasMinutes();
// The bias of the local time zone (minutes, local = UTC - bias) at the UTC
// moment given, with the offset and daylight saving of that date, minutes
// included. A year the platform cannot convert takes the nearest one it can.
int TimeZoneBiasAt(int year, int month, int day, int hour, int minute);
// Tests only: the local time zone of this process becomes the zone named (an
// IANA name on POSIX, a zone key of the registry on Windows); both null
// return to the machine's own. False when the zone is not known. On Windows
// only TimeZoneBiasAt follows it.
bool UseTimeZone(const char* ianaName, const char* windowsKey);
uint32_t TickCount();
void SleepMs(unsigned milliseconds);
unsigned long ThreadId();

// Starts a program with a command line and, with wait set, waits for it and
// returns its exit status; without wait returns 0 once it started. -1 when it
// could not be started. The program path is taken as is, never searched.
int RunProgram(const char* program, const char* const* args, bool wait);
// Sets a variable of this process's environment (seen by programs it starts
// and by TempFolder); value null removes it.
bool SetEnvironment(const char* name, const char* value);
// The folder holding the library's own module, with its final separator.
bool ModuleFolder(char* out, size_t size);

// ---- the cross-process lock ------------------------------------------------

// A system-wide lock by name. Acquire waits without limit; a lock left by a
// holder that died counts as free.
class NamedLock {
 public:
  explicit NamedLock(const char* name);
  ~NamedLock();
  bool valid() const { return handle_ != nullptr; }
  void Acquire();
  void Release();

  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  void* handle_ = nullptr;
};

// ---- run-time libraries ----------------------------------------------------

void* LoadRuntimeLibrary(const char* name);
void* FindSymbol(void* library, const char* name);
void FreeRuntimeLibrary(void* library);

// ---- code-page conversion (ANSI is code page 932 on POSIX, CP_ACP on Windows)

// Both work like MultiByteToWideChar and WideCharToMultiByte: length -1 means
// up to and including the NUL; out null or outCount 0 asks for the count.
// Return the units written (or needed), 0 on failure.
int AnsiToWide(const char* text, int length, char16_t* out, int outCount);
int WideToAnsi(const char16_t* text, int length, char* out, int outCount);
// The ANSI code page in use (932 on a Japanese system).
unsigned AnsiCodePage();

// Text in other charsets, named by Windows code page numbers (65001 UTF-8,
// 28591 ISO-8859-1, 950 Big5 ...), converted through UTF-16. No best fit:
// a character without an ANSI form becomes '?', as does a byte sequence
// that is not valid in the code page and a character beyond 16 bits (one
// '?' for the whole character). Appends to out; false, with out untouched,
// when the platform does not know the code page.
bool CodePageToAnsi(unsigned codePage, const char* text, size_t length, std::string* out);
// ANSI text to a code page (UTF-8 for sending); false when it is unknown.
bool AnsiToCodePage(unsigned codePage, const char* text, size_t length, std::string* out);

// Text in a code page to UTF-16, appended to out: a byte sequence that is
// not valid there becomes U+FFFD. False, out untouched, when the platform
// does not know the code page.
bool CodePageToWide(unsigned codePage, const char* text, size_t length, std::u16string* out);
// UTF-16 to a code page, appended to out; no best fit: a character without
// a form there becomes '?'. False when the code page is unknown.
bool WideToCodePage(unsigned codePage, const char16_t* text, size_t length, std::string* out);

// ---- host text order and blocks handed to hosts ---------------------------

// The system's locale-aware order of host text (lstrcmpA on Windows; on
// POSIX the same order for Japanese text, platform/collation.h).
int CompareHostText(const char* a, const char* b);
// A key whose strcmp order is CompareHostText's (platform/collation.h's
// PlainTextOrderKey); false on Windows, whose own call decides.
bool HostTextOrderKey(const char* text, char* key);
// Upper case in place as the system does it (CharUpperA on Windows).
void UpperHostText(char* text);
// Memory a host frees itself: GlobalAlloc fixed blocks (GlobalFree) on
// Windows; on POSIX malloc, freed with the library's GlobalFree.
void* AllocHostBlock(size_t size);
void FreeHostBlock(void* block);

}  // namespace platform
