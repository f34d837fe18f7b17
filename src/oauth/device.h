// The device authorization grant (RFC 8628): the first consent of a
// person, after which the account renews itself with its refresh token.
#pragma once

#include <string>

namespace oauth {

// What to show; returns non-zero to cancel. expiresIn: seconds left.
using DeviceShow = int (*)(void* context, const char* uri, const char* completeUri, const char* userCode,
                           int expiresIn);

// Runs the grant for the account and stores its tokens; false with the
// reason (the provider's access_denied or expired_token among them).
bool RunDeviceGrant(const std::string& name, DeviceShow show, void* context, std::string* error);

}  // namespace oauth
