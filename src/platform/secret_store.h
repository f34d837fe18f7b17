// What the OAuth store needs from the system: its default folder, an
// owner-only folder that no one else can read or write, files read and
// replaced without following links, a lock file, sealing (DPAPI on Windows,
// where files are sealed for the user; on POSIX the owner-only modes are
// the protection) and RS256 signatures (OpenSSL, CNG).
#pragma once

#include <string>

namespace platform {

// The default store folder: $XDG_STATE_HOME/vexor/oauth, else
// ~/.local/state/vexor/oauth; on Windows the user's local application data
// \vexor\oauth. Empty when the system gives no home.
std::string DefaultOAuthFolder();

// Makes the folder (and missing parents) for the user alone and checks it:
// false with the reason when it is a link, not a folder, another user's,
// or others may read or write it.
bool PrepareSecretFolder(const std::string& folder, std::string* error);

// The whole file at path: 1 read, 0 there is none, -1 refused (a link,
// not a regular file, another user's, readable or writable by others) or
// unreadable, with the reason. At most maxBytes.
int ReadSecretFile(const std::string& path, size_t maxBytes, std::string* bytes, std::string* error);
// Writes bytes as a new owner-only file (exclusively, never through a
// link) beside path, pushes it to disk and renames it over path.
bool ReplaceSecretFile(const std::string& path, const std::string& bytes, std::string* error);
bool RemoveSecretFile(const std::string& path);

// Sealed for the current user (DPAPI, user scope); POSIX returns the bytes
// as they are.
bool SealBytes(const std::string& plain, std::string* sealed);
bool UnsealBytes(const std::string& sealed, std::string* plain);

// An exclusive lock on a lock file, held across threads and processes
// until the object ends; a holder that dies releases it.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  bool locked() const { return locked_; }

  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  intptr_t handle_ = -1;
  bool locked_ = false;
};

// The RS256 (RSASSA-PKCS1-v1_5 with SHA-256) signature of data by the RSA
// key of the PEM text (PKCS#8 or PKCS#1); false with the reason.
bool SignRs256(const std::string& pemKey, const std::string& data, std::string* signature, std::string* error);

}  // namespace platform
