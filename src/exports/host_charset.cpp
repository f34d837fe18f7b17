// The host's choice of host text.
#include "platform/api.h"
#include "platform/host_text.h"

extern "C" VEXOR_API int VEXOR_CDECL VexorSetHostCharset(const char* charset) {
  return host::SetCharset(charset) ? 1 : 0;
}
