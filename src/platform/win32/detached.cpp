#include "platform/detached.h"

#include "platform/platform.h"

namespace platform {

// Windows keeps nothing of an ended process once its handles are closed,
// which RunProgram does.
bool StartDetached(const char* program, const char* const* args) { return RunProgram(program, args, false) == 0; }

}  // namespace platform
