// Finding a program in the folders of the search path.
#pragma once

#include <cstddef>

namespace platform {

// Looks for the file name in the folders of PATH, in order, and puts the
// first full path found into out. Empty and relative entries are skipped,
// so the current folder is never searched. False when none holds it.
bool FindOnSearchPath(const char* name, char* out, size_t size);

// Sets (value non-null) or removes an environment variable of this process,
// as FindOnSearchPath reads it.
bool SetEnv(const char* name, const char* value);

}  // namespace platform
