/*
 * Judges from Windows access lists who besides the current user can reach a file, and opens files
 * for private appending. OpenPrivateAppend either creates the file with the descriptor
 * OwnerOnlySecurity builds, or opens the existing one and lets Unfit examine its handle. Unfit and
 * ReadableByOthers both take the user's SID from CurrentUser and leave the walk over the entries
 * to OthersGranted, each with its own mask of rights.
 */
#include "platform/file_access.h"

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide_paths.h"

namespace platform {

// Returns the raw TOKEN_USER buffer, empty on failure. Its Sid pointer points into the same
// buffer, so the vector must outlive every use of the SID, and a copy of it would still point into
// the first one.
std::vector<unsigned char> CurrentUser() {
  std::vector<unsigned char> user;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  // The first call is meant to fail: it only reports the size needed.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.resize(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  ::CloseHandle(token);
  return user;
}

// Builds a chain of pointers: attributes_ to descriptor_, and descriptor_ to the list inside acl_.
// The object must therefore stay alive and in place while its attributes are in use. Without a
// user it returns early and sets none of them.
OwnerOnlySecurity::OwnerOnlySecurity() {
  user_ = CurrentUser();
  if (user_.empty()) return;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  // ACCESS_ALLOWED_ACE already counts the first four bytes of the SID, so this leaves a little
  // room over.
  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
  ACL* acl = reinterpret_cast<ACL*>(acl_.data());
  // Protected, so the folder's inheritable entries are not added to it.
  ok_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
        ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
        ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
        ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

namespace {

bool IsSystemOrAdministrators(PSID sid) {
  return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// 1 when the access list lets anyone but self (and the system) do what
// mask names, 0 when not, -1 when it cannot be told. No list at all lets
// everyone in.
int OthersGranted(BOOL present, ACL* acl, PSID self, DWORD mask, bool adminsToo) {
  // A list that is present but has no entries is another matter: it grants nothing, and the loop
  // then ends in 0.
  if (!present || acl == nullptr) return 1;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) return -1;
    ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
    // Deny entries are not weighed, so a right granted here counts even when a deny entry would
    // cancel it.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The SID is stored inside the entry itself, beginning at this field.
    PSID sid = &allowed->SidStart;
    // One shared bit is enough: an entry that grants any of the rights in mask counts.
    if ((allowed->Mask & mask) == 0 || ::EqualSid(sid, self)) continue;
    // The system itself reads every file; it is no other user.
    if (::IsWellKnownSid(sid, WinLocalSystemSid)) continue;
    if (adminsToo && IsSystemOrAdministrators(sid)) continue;
    return 1;
  }
  return 0;
}

}  // namespace

// Returns OthersGranted's 1, 0 or -1, with -1 also when the descriptor or the user cannot be read.
int ReadableByOthers(const char* path) {
  const std::wstring wide = WidePath(path);
  DWORD size = 0;
  ::GetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return -1;
  std::vector<unsigned char> buffer(size);
  PSECURITY_DESCRIPTOR descriptor = buffer.data();
  if (!::GetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, descriptor, size, &size)) return -1;
  BOOL present = FALSE, defaulted = FALSE;
  ACL* acl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) return -1;
  std::vector<unsigned char> user = CurrentUser();
  if (user.empty()) return -1;
  PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // An entry may name generic rights or the file's own, so the mask holds both. With false, a
  // grant to the Administrators group counts as reading by others.
  return OthersGranted(present, acl, self, GENERIC_READ | GENERIC_ALL | FILE_READ_DATA, false);
}

namespace {

// What keeps an open file from being appended to privately, or empty.
std::string Unfit(HANDLE h) {
  // Every check goes through the open handle, not the path, so the answer holds for the very file
  // that will be written even if the name is pointed elsewhere meanwhile.
  if (::GetFileType(h) != FILE_TYPE_DISK) return "is not a regular file";
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return "cannot be examined";
  // Seen only because the file was opened with FILE_FLAG_OPEN_REPARSE_POINT; otherwise the handle
  // would be that of the link's target.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "is a link (reparse point)";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is not a regular file";
  if (info.nNumberOfLinks != 1) return "has more than one name (a hard link)";
  // owner and acl will point into descriptor, so it is freed only after the last check.
  PSID owner = nullptr;
  ACL* acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "cannot be examined";
  }
  std::string why;
  std::vector<unsigned char> user = CurrentUser();
  PSID self = user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // Files an administrator makes belong to the Administrators group.
  if (self == nullptr || owner == nullptr || !(::EqualSid(owner, self) || IsSystemOrAdministrators(owner))) {
    why = "belongs to another user";
  } else {
    // WRITE_DAC and WRITE_OWNER count as writing, since their holder could grant himself the rest.
    const DWORD writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;
    // Compared with 0 so that -1, a list that cannot be read, refuses the file too.
    if (OthersGranted(acl != nullptr, acl, self, writing, true) != 0) why = "may be written by others";
  }
  ::LocalFree(descriptor);
  return why;
}

}  // namespace

// On success why is empty and the caller owns the handle; otherwise the result is kInvalidFile and
// why completes a sentence about the file.
FileHandle OpenPrivateAppend(const char* path, std::string* why) {
  why->clear();
  if (path == nullptr || *path == '\0') {
    *why = "is no file name";
    return kInvalidFile;
  }
  const std::wstring wide = WidePath(path);
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end of the file.
  // READ_CONTROL is what lets Unfit read the owner and the access list.
  const DWORD access = FILE_APPEND_DATA | READ_CONTROL | SYNCHRONIZE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  // Appends only: another holder (a trace set again, another process) may
  // append too.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Missing, then made by someone else at once: look once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      OwnerOnlySecurity ownerOnly;
      // CREATE_NEW fails if the name has appeared since the first open, so a file made by someone
      // else is never taken for our own. The next round opens that file and checks it.
      h = ::CreateFileW(wide.c_str(), access, share, ownerOnly.attributes(), CREATE_NEW, flags, nullptr);
      if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
      // Made here, for this user alone: nothing more to check.
      if (h != INVALID_HANDLE_VALUE) return reinterpret_cast<FileHandle>(h);
    }
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      *why = error == ERROR_ACCESS_DENIED ? "cannot be written (access denied, or a folder)"
             : error == ERROR_PATH_NOT_FOUND ? "is in a folder that does not exist"
                                             : "cannot be opened (error " + std::to_string(error) + ")";
      return kInvalidFile;
    }
    *why = Unfit(h);
    if (why->empty()) return reinterpret_cast<FileHandle>(h);
    ::CloseHandle(h);
    return kInvalidFile;
  }
  *why = "was made by someone else meanwhile";
  return kInvalidFile;
}

}  // namespace platform
