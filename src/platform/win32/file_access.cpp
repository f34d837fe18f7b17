/*
 * Builds security attributes that grant access to the current user alone, and tests whether an
 * existing file's access list lets others read it. Both sides take the user's SID from
 * CurrentUser, which asks the process token, and both treat an empty answer as failure.
 */
#include "platform/file_access.h"

#include <windows.h>

#include <vector>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide_paths.h"

namespace platform {

std::vector<unsigned char> CurrentUser() {
  std::vector<unsigned char> user;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  // The first query has no buffer and serves only to learn the size. The result is a TOKEN_USER
  // whose Sid points into the same buffer, so callers must keep the vector alive while they use
  // the SID.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user.resize(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  ::CloseHandle(token);
  return user;
}

OwnerOnlySecurity::OwnerOnlySecurity() {
  user_ = CurrentUser();
  if (user_.empty()) return;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  // Room for one entry; the SID begins inside ACCESS_ALLOWED_ACE at SidStart, so the sum is
  // slightly more than needed.
  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
  ACL* acl = reinterpret_cast<ACL*>(acl_.data());
  // Protected, so the folder's inheritable entries are not added to it.
  ok_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
        ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
        ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
        ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_.nLength = sizeof attributes_;
  // attributes_ points to descriptor_, which points into acl_, so this object must outlive every
  // use of the attributes.
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

// Gives 1 when another account may read the file, 0 when none is found, and -1 when the security
// data cannot be read.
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
  // No access list at all lets everyone in.
  if (!present || acl == nullptr) return 1;
  std::vector<unsigned char> user = CurrentUser();
  if (user.empty()) return -1;
  PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) return -1;
    ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
    // Deny entries are passed over, so they never offset a grant found elsewhere in the list.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    // One of these bits is enough, and a group's SID counts as another user even when this user
    // belongs to it.
    const DWORD reading = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
    // The system itself reads every file; it is no other user.
    if ((allowed->Mask & reading) != 0 && !::EqualSid(sid, self) && !::IsWellKnownSid(sid, WinLocalSystemSid)) {
      return 1;
    }
  }
  // A present but empty list also ends here: unlike a missing one, it grants nobody access.
  return 0;
}

}  // namespace platform
