// Files, mappings, paths and the temporary folder over KERNEL32.
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide_paths.h"

namespace platform {

const char kPathSeparator = '\\';
const char* const kFallbackTempFolder = "c:\\temp\\";

FileHandle OpenFile(const char* path, const OpenOptions& options, int64_t* size) {
  if (size != nullptr) *size = -1;
  if (path == nullptr || *path == '\0') return kInvalidFile;
  DWORD access = options.access == Access::Read    ? GENERIC_READ
                 : options.access == Access::Write ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
  DWORD share = options.share == Share::None   ? 0
                : options.share == Share::Read ? FILE_SHARE_READ
                                               : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (options.disposition) {
    case Disposition::OpenExisting: disposition = OPEN_EXISTING; break;
    case Disposition::CreateAlways: disposition = CREATE_ALWAYS; break;
    case Disposition::OpenAlways: disposition = OPEN_ALWAYS; break;
    case Disposition::CreateNew: disposition = CREATE_NEW; break;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (options.sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  // A new file is never made through a link or junction planted there.
  if (options.disposition == Disposition::CreateNew) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  // A new file for its owner alone gets an access list naming only the
  // current user; otherwise it inherits its folder's. The list is made only
  // then: it asks the system for the user's token, which every other open
  // would pay for.
  std::optional<OwnerOnlySecurity> ownerOnly;
  if (options.ownerOnly) ownerOnly.emplace();
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), access, share, ownerOnly ? ownerOnly->attributes() : nullptr,
                           disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
  // Only a file on disk: a device name (CON, NUL, COM1), a pipe or a
  // console, judged on the open handle, is refused.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return kInvalidFile;
  }
  if (size != nullptr) *size = FileSize(reinterpret_cast<FileHandle>(h));
  return reinterpret_cast<FileHandle>(h);
}

namespace {

// The final path of an open file or folder ("\\?\C:\..."), empty when the
// system cannot tell it.
std::wstring FinalPath(HANDLE h) {
  wchar_t path[4096];
  DWORD n = ::GetFinalPathNameByHandleW(h, path, 4096, FILE_NAME_NORMALIZED);
  return n == 0 || n >= 4096 ? std::wstring() : std::wstring(path, n);
}

// Whether the folder at path is the one held (the same volume and file
// index); true when the system cannot tell.
bool StillAtItsPath(HANDLE held, const std::string& path) {
  HANDLE now = ::CreateFileW(WidePath(path.c_str()).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (now == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool known = ::GetFileInformationByHandle(held, &a) && ::GetFileInformationByHandle(now, &b);
  ::CloseHandle(now);
  return !known || (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow);
}

}  // namespace

FolderFiles::FolderFiles(const char* folder) : folder_(folder != nullptr ? folder : "") {
  if (folder_.empty()) return;
  // Held without delete sharing: the folder cannot be renamed or removed
  // while it is held, and what is made in it is checked against it too.
  HANDLE h = ::CreateFileW(WidePath(folder_.c_str()).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  handle_ = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}

FolderFiles::~FolderFiles() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FileHandle FolderFiles::CreateNew(const char* name, bool sequential) const {
  const FileHandle file = Open(name, NewFileOptions(sequential));
  if (file == kInvalidFile || handle_ == -1) return file;
  // The new file must lie in the folder held, not in one put in its place:
  // its final path is inside the folder's, and the folder at the path is
  // still the one held.
  const HANDLE held = reinterpret_cast<HANDLE>(handle_);
  const std::wstring folder = FinalPath(held);
  const std::wstring made = FinalPath(reinterpret_cast<HANDLE>(file));
  const std::wstring inside = folder + L"\\";
  const bool inFolder = folder.empty() || made.empty() ||
                        (made.size() > inside.size() && ::_wcsnicmp(made.c_str(), inside.c_str(), inside.size()) == 0 &&
                         made.find(L'\\', inside.size()) == std::wstring::npos);
  if (inFolder && StillAtItsPath(held, folder_)) return file;
  CloseFile(file);
  ::DeleteFileW(WidePath((folder_ + '\\' + name).c_str()).c_str());
  return kInvalidFile;
}

int FolderFiles::NameKind(const char* name) const { return platform::NameKind((folder_ + '\\' + name).c_str()); }

bool FolderFiles::Remove(const char* name) const { return RemoveFile((folder_ + '\\' + name).c_str()); }

bool FolderFiles::Rename(const char* from, const char* to) const {
  return RenameFile((folder_ + '\\' + from).c_str(), (folder_ + '\\' + to).c_str());
}

FileHandle FolderFiles::MakeUnnamed() const { return kInvalidFile; }

int FolderFiles::NameUnnamed(FileHandle, const char*) const { return -1; }

FileHandle FolderFiles::Open(const char* name, const OpenOptions& options, int64_t* size) const {
  if (size != nullptr) *size = -1;
  if (name == nullptr || *name == '\0' || folder_.empty()) return kInvalidFile;
  return OpenFile((folder_ + '\\' + name).c_str(), options, size);
}

long ReadFile(FileHandle file, void* buffer, unsigned long size) {
  if (file == kInvalidFile) return -1;
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(file), buffer, size, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

bool WriteFile(FileHandle file, const void* data, unsigned long size) {
  if (file == kInvalidFile) return false;
  DWORD put = 0;
  return ::WriteFile(reinterpret_cast<HANDLE>(file), data, size, &put, nullptr) && put == size;
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from) {
  if (file == kInvalidFile) return -1;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  DWORD method = from == SeekFrom::Begin ? FILE_BEGIN : from == SeekFrom::Current ? FILE_CURRENT : FILE_END;
  if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(file), distance, &position, method)) return -1;
  return position.QuadPart;
}

int64_t FileSize(FileHandle file) {
  LARGE_INTEGER size;
  if (file == kInvalidFile || !::GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size)) return -1;
  return size.QuadPart;
}

bool FlushFile(FileHandle file) {
  return file != kInvalidFile && ::FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) ::CloseHandle(reinterpret_cast<HANDLE>(file));
}

bool MapReadOnly(FileHandle file, uint32_t size, Mapping* mapping) {
  if (file == kInvalidFile || size == 0) return false;
  HANDLE m = ::CreateFileMappingA(reinterpret_cast<HANDLE>(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (m == nullptr) return false;
  void* view = ::MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    ::CloseHandle(m);
    return false;
  }
  mapping->handle = m;
  mapping->view = static_cast<const unsigned char*>(view);
  mapping->size = size;
  return true;
}

void Unmap(Mapping* mapping) {
  if (mapping->view != nullptr) ::UnmapViewOfFile(mapping->view);
  if (mapping->handle != nullptr) ::CloseHandle(mapping->handle);
  mapping->handle = nullptr;
  mapping->view = nullptr;
  mapping->size = 0;
}

void DropMappedPages(const Mapping& mapping, uint32_t offset, uint32_t length) {
  if (mapping.view == nullptr || offset >= mapping.size) return;
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const uintptr_t page = info.dwPageSize;
  uintptr_t begin = reinterpret_cast<uintptr_t>(mapping.view) + offset;
  uintptr_t end = begin + (length < mapping.size - offset ? length : mapping.size - offset);
  begin = (begin + page - 1) & ~(page - 1);
  end &= ~(page - 1);
  // Unlocking pages that are not locked takes them out of the working set.
  if (end > begin) ::VirtualUnlock(reinterpret_cast<void*>(begin), end - begin);
}

// Faults bring the pages in: prefetching would need Windows 8.
void MapPagesAhead(const Mapping&, uint32_t, uint32_t) {}

int PathKind(const char* path) {
  if (path == nullptr) return -1;
  const std::wstring wide = WidePath(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  // Device names (CON, NUL, COM1, also with an extension) and pipes have
  // attributes too: only the type of an open handle tells them from a file.
  // Asking for the attributes alone conflicts with no other opener.
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD type = ::GetFileType(h);
  ::CloseHandle(h);
  return type == FILE_TYPE_DISK ? 1 : -1;
}

int NameKind(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  const std::wstring wide = WidePath(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Something is there that may not be looked at; anything else (not
    // found, an invalid name) leaves the name free, and making the file
    // then tells.
    DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? 2 : -1;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 2;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  if (PathKind(path) != 1) return 2;  // a device or a pipe
  // The entry's own (long) name must be the name asked for: "IMPO~JQY.TXT"
  // reaches "important.txt" too. A wildcard is no valid name: the
  // attributes above were refused.
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 2;
  ::FindClose(search);
  size_t name = wide.find_last_of(L"\\/:");
  name = name == std::wstring::npos ? 0 : name + 1;
  return ::lstrcmpiW(found.cFileName, wide.c_str() + name) == 0 ? 1 : 2;
}

// Windows has no file without a name: every file is made by CreateNewFile.
const bool kUnnamedFiles = false;
FileHandle MakeUnnamedFile(const char*) { return kInvalidFile; }
int NameUnnamedFile(FileHandle, const char*) { return -1; }

bool RemoveFile(const char* path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

bool MakeSymbolicLink(const char*, const char*) { return false; }

std::string ShortFileName(const char* path) {
  wchar_t shortPath[MAX_PATH + 1];
  DWORD n = ::GetShortPathNameW(WidePath(path).c_str(), shortPath, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::wstring all(shortPath, n);
  size_t name = all.find_last_of(L"\\/:");
  return HostPath(all.c_str() + (name == std::wstring::npos ? 0 : name + 1));
}

bool RenameFile(const char* from, const char* to) {
  return ::MoveFileW(WidePath(from).c_str(), WidePath(to).c_str()) != 0;
}

bool MakeFolder(const char* path) { return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0; }

bool RemoveFolder(const char* path) { return ::RemoveDirectoryW(WidePath(path).c_str()) != 0; }

bool ListFolder(const char* folder, bool (*visit)(const FolderEntry& entry, void* context),
                void* context) {
  std::wstring pattern = WidePath(folder);
  const bool separated = !pattern.empty() && (pattern.back() == L'\\' || pattern.back() == L'/');
  pattern += separated ? L"*" : L"\\*";
  if (pattern.size() >= MAX_PATH + 4) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
    FolderEntry entry;
    std::snprintf(entry.name, sizeof entry.name, "%s", HostPath(data.cFileName).c_str());
    entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!visit(entry, context)) break;
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return true;
}

void TempFolder(char* out, size_t size) {
  wchar_t path[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  const std::string host = n == 0 || n > MAX_PATH ? std::string() : HostPath(path);
  if (host.empty() || host.size() + 1 > size) {
    std::snprintf(out, size, "%s", kFallbackTempFolder);
    return;
  }
  std::snprintf(out, size, "%s", host.c_str());
}

bool MakeTempFile(const char* folder, const char* prefix, char* out, size_t size) {
  wchar_t path[MAX_PATH + 1];
  if (size < MAX_PATH + 1) return false;
  if (::GetTempFileNameW(WidePath(folder).c_str(), WidePath(prefix).c_str(), 0, path) == 0) return false;
  const std::string host = HostPath(path);
  if (host.size() + 1 > size) {
    ::DeleteFileW(path);
    return false;
  }
  std::snprintf(out, size, "%s", host.c_str());
  return true;
}

}  // namespace platform
