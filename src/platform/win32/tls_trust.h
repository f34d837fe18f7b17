// The Windows side's trust in a server certificate: its chain checked by
// the library itself (signatures, validity, CA rights, every error bit of
// crypt32's chain), so that nothing depends on how one system's SSL policy
// reads its flags. The names are the library's check (net/cert_names.h).
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "platform/tls.h"

namespace platform {
namespace win32_tls {

// kNone when the certificate leads to a root of the system's store or to
// one of VEXOR_CA_FILE's or extraFile's (the same bytes); otherwise why
// not, in reason.
TlsFailure CheckChain(PCCERT_CONTEXT remote, std::string* reason, const char* extraFile = nullptr);

}  // namespace win32_tls
}  // namespace platform
