// New temporary files named by the MakeUniqueFileName rule.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// The system temporary folder with its final separator (the fallback
// folder when the system reports a path shorter than 3 characters).
void TemporaryFolder(char* out, size_t size);

// Creates a new file for writing (others may read) in the temporary folder
// under a name chosen by MakeUniqueFileName, and puts its path into path
// (size bytes, at least 512). The file is created anew: two callers in the
// same second never share one. kInvalidFile when none could be made.
platform::FileHandle CreateUniqueTempFile(char* path, size_t size);
