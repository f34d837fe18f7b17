// Who may read a file.
#pragma once

namespace platform {

// 1 when users other than the owner (or, on Windows, the system) may read
// the file, 0 when they may not, -1 when it cannot be told.
int ReadableByOthers(const char* path);

}  // namespace platform
