/*
 * Exports the OAuth operations in two forms: C functions that return 1 or 0 and write the reason
 * to a caller's buffer, and scripting functions that take BSTRs and return a text VARIANT. The
 * token, device and logout calls check the account name before passing it on, while the account
 * definitions leave that to DefineAccount. Each C function ends in Report, which turns the outcome
 * into both the return value and the error text. No state is kept here between calls.
 */
#include "oauth/oauth_entry.h"

#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "oauth/account.h"
#include "oauth/device.h"
#include "oauth/tokens.h"

namespace {

// Error buffers hold 79 characters and the NUL, as VPOP3's.
constexpr size_t kErrorArea = 80;

// A non-null error must have room for 80 bytes. Success writes an empty string, so text from an
// earlier call does not linger. The reason comes by reference, so callers may fill it in the same
// argument list.
int Report(bool ok, const std::string& reason, char* error) {
  if (error != nullptr) {
    const std::string text = ok ? std::string() : reason.substr(0, kErrorArea - 1);
    std::memcpy(error, text.c_str(), text.size() + 1);
  }
  return ok ? 1 : 0;
}

// The context is the host's callback itself, cast to a pointer by VexorOAuthDevice and cast back
// here.
int ShowThroughHost(void* context, const char* uri, const char* complete, const char* code, int expiresIn) {
  auto show = reinterpret_cast<VexorOAuthDeviceCallback>(context);
  return show(uri, complete, code, expiresIn);
}

}  // namespace

extern "C" VEXOR_API int VEXOR_CDECL VexorOAuthAccount(const char* name, const char* settings, char* error) {
  std::string reason;
  return Report(oauth::DefineAccount(name, settings, &reason), reason, error);
}

extern "C" VEXOR_API int VEXOR_CDECL VexorOAuthToken(const char* name, char* token, int size, char* error) {
  std::string reason, value;
  if (token == nullptr || size <= 0) return Report(false, "OAuth token buffer missing", error);
  // Emptied before anything else can fail, so every later failure leaves an empty string.
  token[0] = '\0';
  if (name == nullptr || !oauth::ValidAccountName(name)) return Report(false, "OAuth account name invalid", error);
  bool ok = oauth::CurrentToken(name, nullptr, &value, &reason);
  // The NUL counts too: a buffer of 1024 takes a token of up to 1023 bytes. A longer token is
  // refused rather than cut, as a partial token would be useless.
  if (ok && value.size() + 1 > static_cast<size_t>(size)) {
    ok = false;
    reason = "OAuth token longer than the buffer";
  }
  if (ok) std::memcpy(token, value.c_str(), value.size() + 1);
  return Report(ok, reason, error);
}

extern "C" VEXOR_API int VEXOR_CDECL VexorOAuthDevice(const char* name, VexorOAuthDeviceCallback show, char* error) {
  std::string reason;
  // The null test must come first, since RunDeviceGrant takes a std::string, which cannot be built
  // from null.
  if (name == nullptr || !oauth::ValidAccountName(name)) return Report(false, "OAuth account name invalid", error);
  if (show == nullptr) return Report(false, "OAuth device login needs a callback", error);
  const bool ok = oauth::RunDeviceGrant(name, ShowThroughHost, reinterpret_cast<void*>(show), &reason);
  return Report(ok, reason, error);
}

extern "C" VEXOR_API int VEXOR_CDECL VexorOAuthLogout(const char* name, char* error) {
  std::string reason;
  if (name == nullptr || !oauth::ValidAccountName(name)) return Report(false, "OAuth account name invalid", error);
  return Report(oauth::ForgetAccountTokens(name, &reason), reason, error);
}

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL OAuthAccount(com::BSTR* name, com::BSTR* settings) {
  std::string reason;
  const bool ok = oauth::DefineAccount(BstrBytes(name), BstrBytes(settings), &reason);
  // Empty text means success, anything else is the reason; the temporary string lives until the
  // call has returned.
  return MakeTextResult(ok ? "" : reason.substr(0, kErrorArea - 1).c_str());
}

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL OAuthToken(com::BSTR* name, com::BSTR* error) {
  std::string reason, value;
  const char* account = BstrBytes(name);
  // The comma expression sets the reason and yields false, so an invalid name never reaches
  // CurrentToken.
  const bool ok = oauth::ValidAccountName(account) ? oauth::CurrentToken(account, nullptr, &value, &reason)
                                                   : (reason = "OAuth account name invalid", false);
  if (error != nullptr) {
    // A ByRef String of a scripting host holds ANSI bytes, as the arguments do.
    com::SysFreeString(*error);
    *error = AnsiToByteBstr(ok ? "" : reason.substr(0, kErrorArea - 1).c_str());
  }
  // An empty result means failure, with the reason in the ByRef argument when one was given.
  return MakeTextResult(ok ? value.c_str() : "");
}
