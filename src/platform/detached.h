// Starting a program that runs on by itself.
#pragma once

namespace platform {

// Starts program (its path as is, never searched) with args (null-ended),
// not waiting for it and leaving nothing behind to reap when it ends.
// False when it could not be started.
bool StartDetached(const char* program, const char* const* args);

}  // namespace platform
