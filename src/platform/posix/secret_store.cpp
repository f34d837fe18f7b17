// The OAuth store's files on POSIX: mode 0700 folders, 0600 files, opened
// without following links and checked on the open handle.
#include "platform/secret_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_text.h"

namespace platform {
namespace {

// Others may neither read nor write what holds secrets.
constexpr mode_t kOthersMay = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

std::string Problem(const std::string& what, const std::string& path) { return what + ": " + path; }

}  // namespace

// An absolute XDG_STATE_HOME wins, then an absolute HOME. A relative value counts as unset, so the
// store never depends on the current folder. With HOME=/home/u alone the result is
// /home/u/.local/state/vexor/oauth; with neither it is empty, which callers must take as "no
// folder".
std::string DefaultOAuthFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/vexor/oauth";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::string();
  return std::string(home) + "/.local/state/vexor/oauth";
}

bool PrepareSecretFolder(const std::string& folder, std::string* error) {
  const std::string path = host::PathToUtf8(folder.c_str());
  // Missing parents are made too, for the user alone.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0700);
  }
  // Failures on the parents above are ignored, since most of them usually exist; a parent that is
  // really missing makes this call fail instead.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = Problem("cannot make the store", folder);
    return false;
  }
  struct stat st;
  // lstat looks at the name itself, so a link to a folder is refused as well.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = Problem("the store is not a folder", folder);
    return false;
  }
  // A folder that was already there keeps its old mode and owner, so both are checked. Mode 0755
  // is refused for its read bits (055 & 066 = 044), while 0711 passes because execute bits are not
  // tested.
  if (st.st_uid != ::geteuid() || (st.st_mode & kOthersMay) != 0) {
    *error = Problem("the store is open to others", folder);
    return false;
  }
  return true;
}

// Returns 1 with the bytes, 0 when there is no such file and -1 with the error set. A missing file
// leaves the error untouched, so callers must tell 0 from -1.
int ReadSecretFile(const std::string& path, size_t maxBytes, std::string* bytes, std::string* error) {
  bytes->clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name; the regular-file check below
  // then turns it away.
  int fd = ::open(host::PathToUtf8(path.c_str()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    *error = Problem(errno == ELOOP ? "the store file is a link" : "cannot read the store file", path);
    return -1;
  }
  struct stat st;
  int result = 1;
  // A link count other than 1 means that the file has a second name somewhere, or none any more.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    *error = Problem("the store file is not a plain file", path);
    result = -1;
  } else if (st.st_uid != ::geteuid() || (st.st_mode & kOthersMay) != 0) {
    *error = Problem("the store file is open to others", path);
    result = -1;
  } else if (static_cast<size_t>(st.st_size) > maxBytes) {
    *error = Problem("the store file is too large", path);
    result = -1;
  } else {
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes->size() <= maxBytes) bytes->append(buffer, n);
    if (n < 0) *error = Problem("cannot read the store file", path), result = -1;
  }
  ::close(fd);
  return result;
}

// Writes a complete new file beside the old one and renames it over, so a reader finds either the
// old contents or the new ones, never a part. On failure the old file stays.
bool ReplaceSecretFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string target = host::PathToUtf8(path.c_str());
  // The name is the same for every writer of this target, so writers must take turns: a second one
  // would unlink the file the first is still filling.
  const std::string fresh = target + ".new";
  // A new file left by a writer that died is ours to take away.
  ::unlink(fresh.c_str());
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = Problem("cannot write the store", path);
    return false;
  }
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The data must be on the disk before the rename, or a crash could leave the final name on an
  // empty or partial file.
  const bool ok = written == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(fresh.c_str(), target.c_str()) != 0) {
    ::unlink(fresh.c_str());
    *error = Problem("cannot write the store", path);
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const size_t slash = target.rfind('/');
  // The slash is kept so that "/store" gives "/" and not an empty name. A failure from here on is
  // not reported, as the new file is already in place.
  int folder = ::open(slash == std::string::npos ? "." : target.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

bool RemoveSecretFile(const std::string& path) {
  // A file that is already gone counts as removed.
  return ::unlink(host::PathToUtf8(path.c_str()).c_str()) == 0 || errno == ENOENT;
}

// Here the sealed form is the plain bytes themselves, so UnsealBytes is an exact inverse and
// neither call can report failure.
bool SealBytes(const std::string& plain, std::string* sealed) {
  *sealed = plain;
  return true;
}

bool UnsealBytes(const std::string& sealed, std::string* plain) {
  *plain = sealed;
  return true;
}

// Waits until the lock is free. The file is left behind afterwards: unlinking it would let a
// newcomer lock a fresh file of that name while the old one is still held.
FileLock::FileLock(const std::string& path) {
  int fd = ::open(host::PathToUtf8(path.c_str()).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Stored before the lock is taken, so the destructor closes the descriptor even when flock fails
  // and locked_ stays unset.
  handle_ = fd;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  locked_ = true;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

// Signs with RSA and SHA-256, using the PKCS #1 v1.5 padding that OpenSSL applies to RSA keys by
// default. Other key types are refused, since the same calls would sign with them too.
bool SignRs256(const std::string& pemKey, const std::string& data, std::string* signature, std::string* error) {
  BIO* bio = BIO_new_mem_buf(pemKey.data(), static_cast<int>(pemKey.size()));
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr || EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    *error = "the key file holds no RSA private key";
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  size_t size = 0;
  // The call without an output buffer only asks for the largest signature size, 256 bytes for a
  // 2048-bit key.
  bool ok = context != nullptr && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size()) == 1;
  if (ok) {
    signature->resize(size);
    ok = EVP_DigestSign(context, reinterpret_cast<unsigned char*>(&(*signature)[0]), &size,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    // The second call sets size to the length really written, and the string is cut to it.
    signature->resize(size);
  }
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!ok) *error = "cannot sign the client assertion";
  return ok;
}

}  // namespace platform
