// Who may read a file, and files kept for their owner alone.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform {

// 1 when users other than the owner (or, on Windows, the system) may read
// the file, 0 when they may not, -1 when it cannot be told.
int ReadableByOthers(const char* path);

// Opens path to append to, for a file that holds what only its owner may
// see (a log of conversations). A link is never followed (Windows: no
// reparse point). An existing file is taken only when it is a regular file
// of the current user, with no other name, that no one else may write;
// a missing one is made exclusively, for its owner alone. kInvalidFile
// otherwise, with what is wrong in why ("is a symbolic link", ...).
FileHandle OpenPrivateAppend(const char* path, std::string* why);

}  // namespace platform
