// Files, mappings, paths and the temporary folder over POSIX calls.
#include "platform/platform.h"
#include "platform/host_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const char kPathSeparator = '/';
const char* const kFallbackTempFolder = "/tmp/";

namespace {

// OpenFile for a path relative to folder (AT_FDCWD: the current folder).
FileHandle OpenAt(int folder, const char* path, const OpenOptions& options, int64_t* size) {
  if (size != nullptr) *size = -1;
  if (path == nullptr || *path == '\0') return kInvalidFile;
  // A FIFO would block the open until a writer came, and a terminal could
  // become the process's own: neither may happen before the type is known.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (options.access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
  }
  switch (options.disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
  }
  mode_t mode = options.ownerOnly ? 0600 : 0666;
  int fd;
  do {
    fd = ::openat(folder, host::PathToUtf8(path).c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFile;
  // O_CREAT with O_EXCL made a new, empty regular file: nothing to check.
  if (options.disposition == Disposition::CreateNew) {
    if (size != nullptr) *size = 0;
    return fd;
  }
  // Only a regular file, judged on the open handle, so a path swapped for a
  // FIFO or a device after a caller's check cannot slip through. O_NONBLOCK
  // stays: it has no effect on a regular file's reads and writes, and
  // clearing it took two more calls for every file opened.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  if (size != nullptr) *size = st.st_size;
  // Files within the kernel's own read-ahead gain nothing from the hint.
  constexpr off_t kReadAheadBytes = 128 * 1024;
  if (options.sequential && st.st_size > kReadAheadBytes) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

}  // namespace

FileHandle OpenFile(const char* path, const OpenOptions& options, int64_t* size) {
  return OpenAt(AT_FDCWD, path, options, size);
}

FolderFiles::FolderFiles(const char* folder) : folder_(folder != nullptr ? folder : "") {
  if (folder_.empty()) return;
  // O_PATH (Linux) holds a folder that may be searched but not read as well.
#ifdef O_PATH
  constexpr int kHold = O_PATH;
#else
  constexpr int kHold = O_RDONLY;
#endif
  int fd;
  do {
    fd = ::open(host::PathToUtf8(folder_.c_str()).c_str(), kHold | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  handle_ = fd;
}

FolderFiles::~FolderFiles() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FileHandle FolderFiles::Open(const char* name, const OpenOptions& options, int64_t* size) const {
  if (handle_ >= 0) return OpenAt(static_cast<int>(handle_), name, options, size);
  if (size != nullptr) *size = -1;
  if (name == nullptr || *name == '\0' || folder_.empty()) return kInvalidFile;
  return OpenAt(AT_FDCWD, (folder_ + '/' + name).c_str(), options, size);
}

namespace {

// The folder a name of a held folder is relative to, and the name as the
// file system spells it; without a held folder, the whole path.
struct AtName {
  int folder;
  std::string name;
};

AtName At(intptr_t handle, const std::string& folder, const char* name) {
  if (handle >= 0) return {static_cast<int>(handle), host::PathToUtf8(name)};
  return {AT_FDCWD, host::PathToUtf8((folder + '/' + name).c_str())};
}

int NameKindAt(int folder, const char* name) {
  struct stat st;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;  // making the file then tells
  if (S_ISDIR(st.st_mode)) return 0;
  return S_ISREG(st.st_mode) ? 1 : 2;
}

bool RenameAt(int folder, const char* from, const char* to) {
  // Windows' MoveFile refuses to replace an existing file; keep that.
  if (::faccessat(folder, to, F_OK, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return ::renameat(folder, from, folder, to) == 0;
}

}  // namespace

#ifdef O_TMPFILE
const bool kUnnamedFiles = true;

namespace {

FileHandle MakeUnnamedAt(int folder, const char* path) {
  int fd;
  do {
    fd = ::openat(folder, path, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Naming by the descriptor alone was refused (older kernels ask a privilege
// for it): the descriptor's entry under /proc does the same for anyone.
std::atomic<bool> nameThroughProc{false};

int NameUnnamedAt(FileHandle file, int folder, const char* name) {
  // linkat never follows a link at the new name: whatever is there makes
  // it fail with EEXIST, as the exclusive create does.
  if (!nameThroughProc.load(std::memory_order_relaxed)) {
    if (::linkat(static_cast<int>(file), "", folder, name, AT_EMPTY_PATH) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(file));
  if (::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0) {
    nameThroughProc.store(true, std::memory_order_relaxed);
    return 1;
  }
  return errno == EEXIST ? 0 : -1;
}

}  // namespace

FileHandle MakeUnnamedFile(const char* folder) {
  if (folder == nullptr) return kInvalidFile;
  return MakeUnnamedAt(AT_FDCWD, *folder != '\0' ? host::PathToUtf8(folder).c_str() : ".");
}

int NameUnnamedFile(FileHandle file, const char* path) {
  if (file == kInvalidFile || path == nullptr || *path == '\0') return -1;
  return NameUnnamedAt(file, AT_FDCWD, host::PathToUtf8(path).c_str());
}

FileHandle FolderFiles::MakeUnnamed() const {
  if (handle_ >= 0) return MakeUnnamedAt(static_cast<int>(handle_), ".");
  return MakeUnnamedFile(folder_.c_str());
}

int FolderFiles::NameUnnamed(FileHandle file, const char* name) const {
  if (file == kInvalidFile || name == nullptr || *name == '\0') return -1;
  const AtName at = At(handle_, folder_, name);
  return NameUnnamedAt(file, at.folder, at.name.c_str());
}
#else
const bool kUnnamedFiles = false;
FileHandle MakeUnnamedFile(const char*) { return kInvalidFile; }
int NameUnnamedFile(FileHandle, const char*) { return -1; }
FileHandle FolderFiles::MakeUnnamed() const { return kInvalidFile; }
int FolderFiles::NameUnnamed(FileHandle, const char*) const { return -1; }
#endif

FileHandle FolderFiles::CreateNew(const char* name, bool sequential) const {
  return Open(name, NewFileOptions(sequential));
}

int FolderFiles::NameKind(const char* name) const {
  if (name == nullptr || *name == '\0') return -1;
  const AtName at = At(handle_, folder_, name);
  return NameKindAt(at.folder, at.name.c_str());
}

bool FolderFiles::Remove(const char* name) const {
  if (name == nullptr || *name == '\0') return false;
  const AtName at = At(handle_, folder_, name);
  return ::unlinkat(at.folder, at.name.c_str(), 0) == 0;
}

bool FolderFiles::Rename(const char* from, const char* to) const {
  if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return false;
  const AtName a = At(handle_, folder_, from), b = At(handle_, folder_, to);
  if (handle_ >= 0) return RenameAt(a.folder, a.name.c_str(), b.name.c_str());
  return RenameAt(AT_FDCWD, a.name.c_str(), b.name.c_str());
}

long ReadFile(FileHandle file, void* buffer, unsigned long size) {
  if (file == kInvalidFile) return -1;
  ssize_t got;
  do {
    got = ::read(static_cast<int>(file), buffer, size);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

bool WriteFile(FileHandle file, const void* data, unsigned long size) {
  if (file == kInvalidFile) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = ::write(static_cast<int>(file), p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    size -= static_cast<unsigned long>(put);
  }
  return true;
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from) {
  if (file == kInvalidFile) return -1;
  int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(static_cast<int>(file), static_cast<off_t>(offset), whence);
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (file == kInvalidFile || ::fstat(static_cast<int>(file), &st) != 0) return -1;
  return st.st_size;
}

bool FlushFile(FileHandle file) {
  if (file == kInvalidFile) return false;
  while (::fsync(static_cast<int>(file)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::close(static_cast<int>(file));
}

bool MapReadOnly(FileHandle file, uint32_t size, Mapping* mapping) {
  if (file == kInvalidFile || size == 0) return false;
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file), 0);
  if (view == MAP_FAILED) return false;
  mapping->handle = reinterpret_cast<void*>(static_cast<uintptr_t>(size));
  mapping->view = static_cast<const unsigned char*>(view);
  mapping->size = size;
  return true;
}

void Unmap(Mapping* mapping) {
  if (mapping->view != nullptr) {
    ::munmap(const_cast<unsigned char*>(mapping->view), mapping->size);
  }
  mapping->handle = nullptr;
  mapping->view = nullptr;
  mapping->size = 0;
}

void DropMappedPages(const Mapping& mapping, uint32_t offset, uint32_t length) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (mapping.view == nullptr || offset >= mapping.size) return;
  uintptr_t begin = reinterpret_cast<uintptr_t>(mapping.view) + offset;
  uintptr_t end = begin + std::min<uintptr_t>(length, mapping.size - offset);
  begin = (begin + page - 1) & ~(page - 1);
  end &= ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void MapPagesAhead(const Mapping& mapping, uint32_t offset, uint32_t length) {
#ifdef MADV_POPULATE_READ
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (mapping.view == nullptr || offset >= mapping.size) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(mapping.view) + offset) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(mapping.view) + offset + std::min<uintptr_t>(length, mapping.size - offset);
  // Older kernels refuse the advice (EINVAL): the pages then come by faults.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
  (void)mapping;
  (void)offset;
  (void)length;
#endif
}

int PathKind(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(host::PathToUtf8(path).c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  return S_ISREG(st.st_mode) ? 1 : -1;
}

int NameKind(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  return NameKindAt(AT_FDCWD, host::PathToUtf8(path).c_str());
}

bool RemoveFile(const char* path) { return ::unlink(host::PathToUtf8(path).c_str()) == 0; }

std::string ShortFileName(const char*) { return std::string(); }

bool MakeSymbolicLink(const char* target, const char* link) {
  return ::symlink(host::PathToUtf8(target).c_str(), host::PathToUtf8(link).c_str()) == 0;
}

bool RenameFile(const char* from, const char* to) {
  return RenameAt(AT_FDCWD, host::PathToUtf8(from).c_str(), host::PathToUtf8(to).c_str());
}

bool MakeFolder(const char* path) { return ::mkdir(host::PathToUtf8(path).c_str(), 0777) == 0; }

bool RemoveFolder(const char* path) { return ::rmdir(host::PathToUtf8(path).c_str()) == 0; }

bool ListFolder(const char* folder, bool (*visit)(const FolderEntry& entry, void* context),
                void* context) {
  std::string base = host::PathToUtf8(folder);
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return false;
  if (!base.empty() && base.back() != '/') base += '/';
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FolderEntry entry;
    std::snprintf(entry.name, sizeof entry.name, "%s", host::PathFromUtf8(e->d_name).c_str());
    // The entry's own type saves a stat per file; links and file systems
    // that give none are looked up.
    if (e->d_type == DT_DIR || e->d_type == DT_REG) {
      entry.directory = e->d_type == DT_DIR;
    } else {
      struct stat st;
      entry.directory = ::stat((base + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!visit(entry, context)) break;
  }
  ::closedir(dir);
  return true;
}

void TempFolder(char* out, size_t size) {
  const char* variable = std::getenv("TMPDIR");
  const std::string folder = host::PathFromUtf8(variable);
  const char* dir = folder.c_str();
  if (variable == nullptr || *dir == '\0' || PathKind(dir) != 0) dir = kFallbackTempFolder;
  size_t n = std::strlen(dir);
  bool slash = n > 0 && dir[n - 1] == '/';
  if (n + (slash ? 0 : 1) + 1 > size) {
    std::snprintf(out, size, "%s", kFallbackTempFolder);
    return;
  }
  std::snprintf(out, size, "%s%s", dir, slash ? "" : "/");
}

bool MakeTempFile(const char* folder, const char* prefix, char* out, size_t size) {
  static unsigned counter = 0;
  unsigned base = static_cast<unsigned>(::getpid()) * 7919u + TickCount();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned n = (base + __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED)) & 0xFFFF;
    const char* sep = (*folder && folder[std::strlen(folder) - 1] == '/') ? "" : "/";
    int len = std::snprintf(out, size, "%s%s%.3s%X.tmp", folder, sep, prefix, n);
    if (len < 0 || static_cast<size_t>(len) >= size) return false;
    int fd = ::open(host::PathToUtf8(out).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace platform
