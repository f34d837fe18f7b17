// Base64 and header-word conversions for host programs: VBase64 into a
// caller buffer, Base64 for scripting hosts with BSTRs. Modes: 0 encode,
// 1 decode, 2 one ISO-2022-JP encoded word from Shift_JIS, 3 decode encoded
// words into Shift_JIS.
#pragma once

#include <cstdint>

#include "platform/api.h"
#include "platform/com.h"

extern "C" {
// Writes at most outSize bytes into out, NUL included. Returns the length
// of the text in out (mode 1: the byte count, -1 when out is too small), 0
// for an unknown mode, null pointers or an out too small for the result.
VEXOR_API int VEXOR_CDECL VBase64(int mode, const char* in, int inLen, char* out, int outSize);
// The same conversions of the BSTR's ANSI text; a mode 1 result ends at its
// first NUL. A byte-length BSTR, empty for an unknown mode.
VEXOR_API com::BSTR VEXOR_STDCALL Base64(com::BSTR* text, int32_t* mode);
}
