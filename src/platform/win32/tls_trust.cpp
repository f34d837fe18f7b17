// The chain of a server certificate on Windows: crypt32 builds it from the
// system's stores, the server's own certificates and VEXOR_CA_FILE's, and
// the library then checks every link itself.
#include "platform/win32/tls_trust.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace win32_tls {
namespace {

#ifndef SECURITY_FLAG_IGNORE_UNKNOWN_CA
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#endif
#ifndef SECURITY_FLAG_IGNORE_CERT_CN_INVALID
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#endif

// The words the POSIX side gives for the same problems.
std::string FileProblem(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "No such file or directory";
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return "Permission denied";
  char text[32];
  std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
  return text;
}

// Adds the PEM certificates of the file at path (named label in reasons) to
// store; false with the reason when it gives none.
bool AddPemFile(HCERTSTORE store, const char* path, const char* label, std::string* reason) {
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = std::string("cannot read ") + label + ": " + FileProblem(::GetLastError()) + ": " + path;
    return false;
  }
  std::string text;
  char buffer[8192];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(file);
  int added = 0;
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
    size_t stop = text.find(end, at);
    if (stop == std::string::npos) break;
    stop += end.size();
    DWORD size = 0;
    const std::string block = text.substr(at, stop - at);
    if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                               &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                 der.data(), &size, nullptr, nullptr) &&
          ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr)) {
        ++added;
      }
    }
    at = stop;
  }
  if (added > 0) return true;
  *reason = std::string("cannot read ") + label + ": no certificate in it: " + path;
  return false;
}

// The PEM certificates of VEXOR_CA_FILE and of extraFile (when given) in a
// memory store (*store stays null when there are none to add); false with
// the reason when a file named gives none.
bool AddedRoots(HCERTSTORE* store, const char* extraFile, std::string* reason) {
  *store = nullptr;
  char path[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableA("VEXOR_CA_FILE", path, sizeof path);
  if (n >= sizeof path) {
    *reason = "cannot read VEXOR_CA_FILE: its path is too long";
    return false;
  }
  const bool extra = extraFile != nullptr && *extraFile != '\0';
  if (n == 0 && !extra) return true;
  *store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (*store == nullptr) {
    *reason = "cannot make a certificate store";
    return false;
  }
  if (n > 0 && !AddPemFile(*store, path, "VEXOR_CA_FILE", reason)) return false;
  return !extra || AddPemFile(*store, extraFile, "the trust file", reason);
}

// The very certificate, byte for byte, is in the store: a look-alike with
// the same issuer and serial number (both public) is not.
bool HoldsExactly(HCERTSTORE store, PCCERT_CONTEXT cert) {
  if (store == nullptr) return false;
  PCCERT_CONTEXT each = nullptr;
  while ((each = ::CertEnumCertificatesInStore(store, each)) != nullptr) {
    if (each->cbCertEncoded == cert->cbCertEncoded &&
        std::memcmp(each->pbCertEncoded, cert->pbCertEncoded, cert->cbCertEncoded) == 0) {
      ::CertFreeCertificateContext(each);
      return true;
    }
  }
  return false;
}

bool SelfSigned(PCCERT_CONTEXT cert) {
  return ::CertCompareCertificateName(X509_ASN_ENCODING, &cert->pCertInfo->Issuer, &cert->pCertInfo->Subject) != 0;
}

// A certificate may sign the one below it, by the rules OpenSSL applies on
// the other target: a key limited in use must have keyCertSign; then basic
// constraints decide (CA, within its path length; below is how many CA
// certificates stand between it and the server's); without them a
// self-signed version 1 certificate, or one whose key usage allows
// signing certificates, counts as a CA.
bool MayIssue(PCCERT_CONTEXT cert, DWORD below) {
  const CERT_INFO* info = cert->pCertInfo;
  BYTE usage[2] = {0, 0};
  const bool limited =
      ::CertGetIntendedKeyUsage(X509_ASN_ENCODING, const_cast<CERT_INFO*>(info), usage, sizeof usage) != 0;
  if (limited && !(usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE)) return false;
  PCERT_EXTENSION ext = ::CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
  if (ext == nullptr) return (info->dwVersion == CERT_V1 && SelfSigned(cert)) || limited;
  CERT_BASIC_CONSTRAINTS2_INFO constraints;
  DWORD size = sizeof constraints;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, ext->Value.pbData, ext->Value.cbData, 0,
                             nullptr, &constraints, &size) ||
      !constraints.fCA) {
    return false;
  }
  return !constraints.fPathLenConstraint || below <= constraints.dwPathLenConstraint;
}

// A certificate of the chain may serve a TLS server: when it names the
// uses of its key, server authentication is among them.
bool ForServers(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!::CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) return true;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<PCERT_ENHKEY_USAGE>(buffer.data());
  if (!::CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return false;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  }
  return false;
}

// The server's own key, when limited in use, may sign or agree on keys.
bool KeyForTls(PCCERT_CONTEXT cert) {
  BYTE usage[2] = {0, 0};
  if (!::CertGetIntendedKeyUsage(X509_ASN_ENCODING, cert->pCertInfo, usage, sizeof usage)) return true;
  return (usage[0] & (CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_KEY_ENCIPHERMENT_KEY_USAGE |
                      CERT_KEY_AGREEMENT_KEY_USAGE)) != 0;
}

bool SignedBy(PCCERT_CONTEXT cert, PCCERT_CONTEXT issuer) {
  return ::CertCompareCertificateName(X509_ASN_ENCODING, &cert->pCertInfo->Issuer, &issuer->pCertInfo->Subject) &&
         ::CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                             const_cast<CERT_CONTEXT*>(cert), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                             const_cast<CERT_CONTEXT*>(issuer), 0, nullptr);
}

TlsFailure Refuse(TlsFailure failure, const char* why, std::string* reason) {
  *reason = why;
  return failure;
}

// Every link of the chain, by the library's own rules: validity, server use
// (its key's usage for the server's own), names and signatures from the
// server's certificate up to the root, CA rights above it; fromFile when
// the root is VEXOR_CA_FILE's.
TlsFailure CheckLinks(const CERT_SIMPLE_CHAIN* simple, bool fromFile, std::string* reason) {
  const DWORD count = simple->cElement;
  for (DWORD i = 0; i < count; ++i) {
    if (::CertVerifyTimeValidity(nullptr, simple->rgpElement[i]->pCertContext->pCertInfo) != 0) {
      return Refuse(TlsFailure::kExpired, "certificate expired", reason);
    }
  }
  for (DWORD i = 0; i < count; ++i) {
    if (!ForServers(simple->rgpElement[i]->pCertContext)) {
      return Refuse(TlsFailure::kUntrusted, "certificate not for a server", reason);
    }
  }
  if (!KeyForTls(simple->rgpElement[0]->pCertContext)) {
    return Refuse(TlsFailure::kUntrusted, "certificate not for a server", reason);
  }
  for (DWORD i = 0; i + 1 < count; ++i) {
    PCCERT_CONTEXT cert = simple->rgpElement[i]->pCertContext, issuer = simple->rgpElement[i + 1]->pCertContext;
    if (!SignedBy(cert, issuer)) return Refuse(TlsFailure::kUntrusted, "a signature of the chain is not valid", reason);
    if (!MayIssue(issuer, i)) {
      return Refuse(TlsFailure::kUntrusted, "a certificate of the chain is no CA", reason);
    }
  }
  // A root of the file is taken as it is; the system's roots are the
  // system's to vouch for.
  if (!fromFile && count > 0 && !SelfSigned(simple->rgpElement[count - 1]->pCertContext)) {
    return Refuse(TlsFailure::kUntrusted, "unknown certificate authority", reason);
  }
  return TlsFailure::kNone;
}

// Any error bit of crypt32's chain fails it, whatever a policy would
// forgive, but two: revocation that nobody asked about, and the
// untrusted-root bit of a root that VEXOR_CA_FILE holds.
TlsFailure CheckErrorBits(DWORD errors, bool fromFile, std::string* reason) {
  DWORD forgiven = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (fromFile) forgiven |= CERT_TRUST_IS_UNTRUSTED_ROOT;
  errors &= ~forgiven;
  if (errors == 0) return TlsFailure::kNone;
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return Refuse(TlsFailure::kExpired, "certificate expired", reason);
  if (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) {
    return Refuse(TlsFailure::kUntrusted, "unknown certificate authority", reason);
  }
  char text[64];
  std::snprintf(text, sizeof text, "certificate chain refused (0x%08lX)", static_cast<unsigned long>(errors));
  *reason = text;
  return TlsFailure::kUntrusted;
}

// The system's SSL policy on top, names aside: it may refuse more than the
// library does (a weak key, say), never less.
TlsFailure CheckPolicy(PCCERT_CHAIN_CONTEXT chain, bool fromFile, std::string* reason) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl;
  std::memset(&ssl, 0, sizeof ssl);
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID | (fromFile ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0);
  CERT_CHAIN_POLICY_PARA policy;
  std::memset(&policy, 0, sizeof policy);
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status;
  std::memset(&status, 0, sizeof status);
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    return Refuse(TlsFailure::kHandshake, "the certificate could not be checked", reason);
  }
  if (status.dwError == 0 || status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) return TlsFailure::kNone;
  if (status.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) return Refuse(TlsFailure::kExpired, "certificate expired", reason);
  char text[64];
  std::snprintf(text, sizeof text, "certificate refused (0x%08lX)", static_cast<unsigned long>(status.dwError));
  *reason = text;
  return TlsFailure::kUntrusted;
}

}  // namespace

TlsFailure CheckChain(PCCERT_CONTEXT remote, std::string* reason, const char* extraFile) {
  HCERTSTORE roots = nullptr;
  if (!AddedRoots(&roots, extraFile, reason)) {
    if (roots != nullptr) ::CertCloseStore(roots, 0);
    return TlsFailure::kHandshake;
  }
  // The server's intermediates and the added roots, for building the chain.
  HCERTSTORE extra = ::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (extra != nullptr) {
    if (remote->hCertStore != nullptr) ::CertAddStoreToCollection(extra, remote->hCertStore, 0, 0);
    if (roots != nullptr) ::CertAddStoreToCollection(extra, roots, 0, 0);
  }
  CERT_CHAIN_PARA chainPara;
  std::memset(&chainPara, 0, sizeof chainPara);
  chainPara.cbSize = sizeof chainPara;
  LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  TlsFailure failure = TlsFailure::kNone;
  if (!::CertGetCertificateChain(nullptr, remote, nullptr, extra, &chainPara, 0, nullptr, &chain) ||
      chain == nullptr || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    failure = Refuse(TlsFailure::kUntrusted, "no chain for the certificate", reason);
  } else {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const bool fromFile = HoldsExactly(roots, simple->rgpElement[simple->cElement - 1]->pCertContext);
    failure = CheckErrorBits(chain->TrustStatus.dwErrorStatus | simple->TrustStatus.dwErrorStatus, fromFile, reason);
    if (failure == TlsFailure::kNone) failure = CheckLinks(simple, fromFile, reason);
    if (failure == TlsFailure::kNone) failure = CheckPolicy(chain, fromFile, reason);
  }
  if (chain != nullptr) ::CertFreeCertificateChain(chain);
  if (extra != nullptr) ::CertCloseStore(extra, 0);
  if (roots != nullptr) ::CertCloseStore(roots, 0);
  return failure;
}

}  // namespace win32_tls
}  // namespace platform
