#include "platform/file_access.h"

namespace platform {

int ReadableByOthers(const char*) { return -1; }

}  // namespace platform
