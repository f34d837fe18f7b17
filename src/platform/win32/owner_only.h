// A security descriptor whose access list grants the current user alone,
// for files created readable by their owner only.
#pragma once

#include <windows.h>

#include <vector>

namespace platform {

class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  // Null when the descriptor could not be made.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  bool ok_ = false;
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_;
};

// The current user's SID (a TOKEN_USER block), empty on failure.
std::vector<unsigned char> CurrentUser();

}  // namespace platform
