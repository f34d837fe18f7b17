// The OAuth store's files on Windows: owner-only folders and files under
// the user's local application data, their contents sealed with DPAPI for
// the user, RS256 through CNG.
#include "platform/secret_store.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "platform/file_access.h"
#include "platform/win32/owner_only.h"
#include "platform/win32/wide_paths.h"

namespace platform {
namespace {

std::string Problem(const std::string& what, const std::string& path) { return what + ": " + path; }

// A name that is a link (a reparse point) or no folder at all.
bool PlainFolder(const std::wstring& path) {
  // The attributes are those of the name itself, not of what a link leads to, so a junction or
  // symbolic link to a folder carries both bits and yields false. A missing path yields false too.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

// The folder in host text, or empty when LOCALAPPDATA is unset, empty or does not fit. For a value
// too long GetEnvironmentVariableW returns the size it needs instead of a length, hence the test
// against MAX_PATH.
std::string DefaultOAuthFolder() {
  wchar_t folder[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return HostPath(folder) + "\\vexor\\oauth";
}

// Makes each missing folder on the way, then judges only the last one. The results of
// CreateDirectoryW are ignored because a folder that exists already counts as a failure there;
// PlainFolder decides afterwards. An existing folder keeps the access list it has, which is why
// ReadableByOthers is asked even when nothing was created.
bool PrepareSecretFolder(const std::string& folder, std::string* error) {
  const std::wstring path = WidePath(folder.c_str());
  OwnerOnlySecurity security;
  // The search starts at index 3 to step over a drive root. For C:\a\b the first separator found
  // is at 4, so C:\a is made in the loop and C:\a\b after it.
  for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos; at = path.find_first_of(L"\\/", at + 1)) {
    ::CreateDirectoryW(path.substr(0, at).c_str(), security.attributes());
  }
  ::CreateDirectoryW(path.c_str(), security.attributes());
  if (!PlainFolder(path)) {
    *error = Problem("the store is not a folder", folder);
    return false;
  }
  // Only an answer of exactly 1 refuses the folder.
  if (ReadableByOthers(folder.c_str()) == 1) {
    *error = Problem("the store is open to others", folder);
    return false;
  }
  return true;
}

// Returns 1 with the contents, 0 when there is no such file, and -1 with error set. bytes is
// emptied first, so it holds nothing after 0 or -1. The file is opened as itself even if it is a
// link, and all checks are made on the open handle, so the file examined is the one read whatever
// happens to its name meanwhile.
int ReadSecretFile(const std::string& path, size_t maxBytes, std::string* bytes, std::string* error) {
  bytes->clear();
  HANDLE file = ::CreateFileW(WidePath(path.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD why = ::GetLastError();
    // A missing folder counts like a missing file: nothing has been stored yet, which is no error,
    // and error stays untouched.
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return 0;
    *error = Problem("cannot read the store file", path);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int result = 1;
  // A link count other than 1 means the same contents can be reached under a second name, so a
  // hard link is refused along with reparse points and folders. In the size test below, a file of
  // exactly maxBytes still passes, and a nonzero high half means 4 GB or more.
  if (!::GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || info.nNumberOfLinks != 1) {
    *error = Problem("the store file is not a plain file", path);
    result = -1;
  } else if (info.nFileSizeHigh != 0 || info.nFileSizeLow > maxBytes) {
    *error = Problem("the store file is too large", path);
    result = -1;
  } else {
    char buffer[8192];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes->append(buffer, got);
  }
  ::CloseHandle(file);
  return result;
}

// Writes the whole contents to a neighbour named path.new, flushes it and renames it over the
// target, so a reader finds either the old contents or the new, not half of them. On failure the
// neighbour is deleted again and error is set.
bool ReplaceSecretFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::wstring target = WidePath(path.c_str());
  const std::wstring fresh = target + L".new";
  ::DeleteFileW(fresh.c_str());
  OwnerOnlySecurity security;
  // CREATE_NEW fails if the name exists after the delete above. That matters because Windows
  // ignores the security attributes when it opens an existing file; a file made here is sure to be
  // a new one that takes them.
  HANDLE file = ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Problem("cannot write the store", path);
    return false;
  }
  DWORD written = 0;
  // The flush comes before the rename, so that the new name does not reach the disk ahead of its
  // contents. The handle must also be closed before the move, since it was opened without any
  // sharing and would block it.
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && ::FlushFileBuffers(file);
  ::CloseHandle(file);
  ok = ok && ::MoveFileExW(fresh.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    ::DeleteFileW(fresh.c_str());
    *error = Problem("cannot write the store", path);
  }
  return ok;
}

// A file already gone counts as removed; any other failure, a missing folder included, returns
// false.
bool RemoveSecretFile(const std::string& path) {
  return ::DeleteFileW(WidePath(path.c_str()).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Without the local-machine flag DPAPI ties the result to the current user's credentials.
// UI_FORBIDDEN makes the call fail rather than show a prompt. The output buffer is allocated by
// the system, so it is copied and handed to LocalFree; on failure sealed is left as it was.
bool SealBytes(const std::string& plain, std::string* sealed) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{0, nullptr};
  if (!::CryptProtectData(&in, L"vexor oauth", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  sealed->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return true;
}

// The reverse of SealBytes, under the same user. DPAPI checks integrity as well, so altered bytes
// fail instead of yielding garbage, and plain is then unchanged.
bool UnsealBytes(const std::string& sealed, std::string* plain) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{0, nullptr};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  plain->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return true;
}

// Waits until the lock is free: LockFileEx is called without LOCKFILE_FAIL_IMMEDIATELY on a
// synchronous handle. Sharing read and write lets other holders open the same file and queue at
// the lock instead of failing at the open. The file is created if missing and is not deleted
// afterwards.
FileLock::FileLock(const std::string& path) {
  OwnerOnlySecurity security;
  HANDLE file = ::CreateFileW(WidePath(path.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, security.attributes(), OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<intptr_t>(file);
  // The OVERLAPPED carries the offset, here 0, and the length is 1 byte. Windows allows locking
  // past the end of a file, so an empty file serves.
  OVERLAPPED at;
  ZeroMemory(&at, sizeof at);
  locked_ = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

// A handle_ of -1 means no file was opened. The unlock must name the same range as the lock,
// offset 0 and 1 byte.
FileLock::~FileLock() {
  if (handle_ == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (locked_) {
    OVERLAPPED at;
    ZeroMemory(&at, sizeof at);
    ::UnlockFileEx(file, 0, 1, 0, &at);
  }
  ::CloseHandle(file);
}

namespace {

// The DER bytes of the PEM block of the given label, or empty.
std::vector<BYTE> PemBlock(const std::string& pem, const std::string& label) {
  const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
  const size_t from = pem.find(begin);
  // The end label is searched for only after the begin label, and a missing begin label passes
  // npos on, so one test below covers both.
  const size_t to = from == std::string::npos ? from : pem.find(end, from);
  std::vector<BYTE> der;
  if (to == std::string::npos) return der;
  const std::string block = pem.substr(from, to + end.size() - from);
  DWORD size = 0;
  // The first call, without a buffer, only measures; the second decodes. The block includes both
  // label lines because CRYPT_STRING_BASE64HEADER expects them.
  if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
    return der;
  }
  der.resize(size);
  if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr)) {
    der.clear();
  }
  return der;
}

// Decodes in two calls, the first for the size only. For PKCS_RSA_PRIVATE_KEY the result is the
// private key blob that CngPrivateBlob takes apart.
std::vector<BYTE> Decoded(LPCSTR type, const BYTE* der, DWORD size) {
  std::vector<BYTE> out;
  DWORD length = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, der, size, 0, nullptr, nullptr, &length)) {
    return out;
  }
  out.resize(length);
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, der, size, 0, nullptr, out.data(),
                             &length)) {
    out.clear();
  }
  out.resize(length);
  return out;
}

// CryptoAPI's private key blob (little-endian numbers) as CNG's
// BCRYPT_RSAPRIVATE_BLOB (big-endian): exponent, modulus, both primes.
std::vector<BYTE> CngPrivateBlob(const std::vector<BYTE>& legacy) {
  std::vector<BYTE> blob;
  // The fixed headers must be present before bitlen can be read, and the second check below covers
  // the numbers that bitlen promises. For 2048 bits, bytes is 256 and half 128, so at least 8 + 12
  // + 256 + 2 * 128 = 532 bytes are needed. Whatever follows the primes is not used.
  if (legacy.size() < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)) return blob;
  const RSAPUBKEY* rsa = reinterpret_cast<const RSAPUBKEY*>(legacy.data() + sizeof(BLOBHEADER));
  const DWORD bytes = rsa->bitlen / 8, half = rsa->bitlen / 16;
  const BYTE* modulus = legacy.data() + sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  if (legacy.size() < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + bytes + 2 * half) return blob;
  BYTE exponent[4];
  DWORD e = rsa->pubexp, used = 0;
  // Leading zero bytes are dropped but inner ones kept: 65537 is 0x00010001, which gives the three
  // bytes 01 00 01.
  for (int i = 3; i >= 0; --i) {
    const BYTE b = static_cast<BYTE>(e >> (8 * i));
    if (b != 0 || used > 0) exponent[used++] = b;
  }
  BCRYPT_RSAKEY_BLOB head;
  head.Magic = BCRYPT_RSAPRIVATE_MAGIC;
  head.BitLength = rsa->bitlen;
  head.cbPublicExp = used;
  head.cbModulus = bytes;
  head.cbPrime1 = half;
  head.cbPrime2 = half;
  // CNG finds the numbers by the lengths in the header alone, so they must follow it without gaps
  // and in this order.
  blob.assign(reinterpret_cast<BYTE*>(&head), reinterpret_cast<BYTE*>(&head) + sizeof head);
  blob.insert(blob.end(), exponent, exponent + used);
  auto bigEndian = [&](const BYTE* little, DWORD count) {
    for (DWORD i = count; i > 0; --i) blob.push_back(little[i - 1]);
  };
  bigEndian(modulus, bytes);
  bigEndian(modulus + bytes, half);
  bigEndian(modulus + bytes + half, half);
  return blob;
}

// One DER element at *at (tag, then the length): its contents' start and
// size; false when it runs past end or has another tag.
bool DerElement(const std::vector<BYTE>& der, size_t* at, BYTE tag, size_t* start, size_t* size) {
  // Works on a copy of the position, so a refused element leaves *at where it was. On success *at
  // is past the contents; to go inside, a caller continues from *start.
  size_t i = *at;
  if (i + 2 > der.size() || der[i] != tag) return false;
  size_t length = der[i + 1];
  i += 2;
  // With the high bit set, the low seven bits count the length bytes that follow: 82 04 A4 means
  // two bytes, 0x04A4, or 1188. A count of 0 is the indefinite form, which DER forbids, and more
  // than 3 is refused, which keeps the length below 16 MB.
  if (length & 0x80) {
    const size_t count = length & 0x7f;
    if (count == 0 || count > 3 || i + count > der.size()) return false;
    length = 0;
    for (size_t k = 0; k < count; ++k) length = (length << 8) | der[i++];
  }
  // Subtracting from the size, with i already known to be within it, avoids a sum that could
  // overflow.
  if (length > der.size() - i) return false;
  *start = i;
  *size = length;
  *at = i + length;
  return true;
}

// The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo (RFC 5208), read here
// because not every crypt32 decodes that wrapper.
std::vector<BYTE> Pkcs8RsaKey(const std::vector<BYTE>& der) {
  static const BYTE kRsaOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
  size_t at = 0, start = 0, size = 0;
  std::vector<BYTE> key;
  if (!DerElement(der, &at, 0x30, &start, &size)) return key;
  // Steps into the outer sequence. The version number is then passed over unread, and the
  // algorithm sequence is skipped as a whole while its bounds are kept.
  at = start;
  size_t algorithm = 0, algorithmSize = 0, oid = 0, oidSize = 0;
  if (!DerElement(der, &at, 0x02, &start, &size) || !DerElement(der, &at, 0x30, &algorithm, &algorithmSize)) return key;
  // A second position reads inside the algorithm sequence, so that at stays behind it, where the
  // octet string holding the key begins.
  size_t inner = algorithm;
  if (!DerElement(der, &inner, 0x06, &oid, &oidSize) || oidSize != sizeof kRsaOid ||
      std::memcmp(&der[oid], kRsaOid, sizeof kRsaOid) != 0) {
    return key;
  }
  if (!DerElement(der, &at, 0x04, &start, &size)) return key;
  key.assign(der.begin() + start, der.begin() + start + size);
  return key;
}

}  // namespace

// Takes the key from PEM through DER and CryptoAPI's blob to CNG's, then signs the SHA-256 of
// data. PemBlock, Pkcs8RsaKey and CngPrivateBlob answer input they refuse with an empty vector,
// which is passed along so that the single test of blob reports it.
bool SignRs256(const std::string& pemKey, const std::string& data, std::string* signature, std::string* error) {
  std::vector<BYTE> pkcs1;
  std::vector<BYTE> der = PemBlock(pemKey, "PRIVATE KEY");
  // The two labels cannot be confused, since the dashes and BEGIN are part of the search. A PKCS#8
  // block, when found, is the only one tried.
  pkcs1 = der.empty() ? PemBlock(pemKey, "RSA PRIVATE KEY") : Pkcs8RsaKey(der);
  std::vector<BYTE> legacy = pkcs1.empty() ? pkcs1 : Decoded(PKCS_RSA_PRIVATE_KEY, pkcs1.data(),
                                                             static_cast<DWORD>(pkcs1.size()));
  std::vector<BYTE> blob = CngPrivateBlob(legacy);
  if (blob.empty()) {
    *error = "the key file holds no RSA private key";
    return false;
  }
  bool ok = false;
  BCRYPT_ALG_HANDLE rsa = nullptr, sha = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  BYTE digest[32];
  // The chain stops at the first failure. Handles not reached stay null, which the cleanup below
  // relies on.
  if (::BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
      ::BCryptHash(sha, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                   static_cast<ULONG>(data.size()), digest, sizeof digest) == 0 &&
      ::BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0) == 0 &&
      ::BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPRIVATE_BLOB, &key, blob.data(), static_cast<ULONG>(blob.size()),
                            0) == 0) {
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    ULONG size = 0;
    // The first call only asks for the signature's size, 256 bytes for a 2048-bit key; the second
    // signs.
    if (::BCryptSignHash(key, &padding, digest, sizeof digest, nullptr, 0, &size, BCRYPT_PAD_PKCS1) == 0) {
      signature->resize(size);
      ok = ::BCryptSignHash(key, &padding, digest, sizeof digest, reinterpret_cast<PUCHAR>(&(*signature)[0]), size,
                            &size, BCRYPT_PAD_PKCS1) == 0;
      signature->resize(size);
    }
  }
  // An ordinary memset just before the memory is freed could be optimised away; SecureZeroMemory
  // is not.
  SecureZeroMemory(blob.data(), blob.size());
  SecureZeroMemory(legacy.data(), legacy.size());
  // The key goes before the provider it was imported into.
  if (key != nullptr) ::BCryptDestroyKey(key);
  if (rsa != nullptr) ::BCryptCloseAlgorithmProvider(rsa, 0);
  if (sha != nullptr) ::BCryptCloseAlgorithmProvider(sha, 0);
  if (!ok) *error = "cannot sign the client assertion";
  return ok;
}

}  // namespace platform
