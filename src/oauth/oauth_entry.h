// The OAuth entry points: accounts, tokens, the device grant and logout,
// with 80-byte error texts; the scripting forms take BSTRs.
#pragma once

#include <cstdint>

#include "platform/api.h"
#include "platform/com.h"

extern "C" {
typedef int32_t(VEXOR_CDECL* VexorOAuthDeviceCallback)(const char* verificationUri, const char* verificationUriComplete,
                                                        const char* userCode, int32_t expiresIn);

VEXOR_API int VEXOR_CDECL VexorOAuthAccount(const char* name, const char* settings, char* error);
VEXOR_API int VEXOR_CDECL VexorOAuthToken(const char* name, char* token, int size, char* error);
VEXOR_API int VEXOR_CDECL VexorOAuthDevice(const char* name, VexorOAuthDeviceCallback show, char* error);
VEXOR_API int VEXOR_CDECL VexorOAuthLogout(const char* name, char* error);

VEXOR_API com::VARIANT VEXOR_STDCALL OAuthAccount(com::BSTR* name, com::BSTR* settings);
VEXOR_API com::VARIANT VEXOR_STDCALL OAuthToken(com::BSTR* name, com::BSTR* error);
}
