// Who may read a file.
#pragma once

namespace platform {

// 1 when users other than the owner may read the file, 0 when they may not,
// -1 when this target cannot tell (Windows: access lists are not inspected;
// files there inherit their folder's, and the temporary folder is the
// user's own).
int ReadableByOthers(const char* path);

}  // namespace platform
