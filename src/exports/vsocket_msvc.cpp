// Hosts built with the platform's own C++ compiler link VSocket under that
// compiler's member names (mapped in vexor.def). Its constructor also hands
// back the object (EAX, RAX on x64), which ours does not: this thunk does.
#include "platform/api.h"

#if VEXOR_TARGET_WIN32 || VEXOR_TARGET_WIN64
#include <new>

#include "net/vsocket.h"

extern "C" VEXOR_MEMBER_CALL VSocket* VexorMsvcVSocketConstruct(VSocket* self) {
  return new (self) VSocket();
}
#endif
