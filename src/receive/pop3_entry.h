// VPOP3: one POP3 connection a call. Checks its arguments, connects, logs
// in (APOP or USER/PASS), runs one command, sends QUIT and returns the
// items of the counted string array.
#pragma once

#include "platform/api.h"

extern "C" {
// server: host [TAB or ':' port [TAB or ':' time-out]]; user: the name,
// optionally TAB and the decimal number of a progress callback; password:
// "a " or "A " in front asks for APOP; folder: where saved mail goes ('>'
// or '<' in front for unique-id names), null for the temporary folder;
// array: a counted string array; error: at least 80 bytes.
VEXOR_API int VEXOR_CDECL VPOP3(const char* server, char* user, char* password, char* command,
                                const char* folder, int* array, char* error);
// VPOP3 with each item handed to each(item, context) instead of an array,
// and no cap on the number saved: a non-zero return stops the call as a
// progress callback's cancel does. The items' number.
VEXOR_API int VEXOR_CDECL VPOP3Each(const char* server, char* user, char* password, char* command,
                                    const char* folder, int(VEXOR_CDECL* each)(const char*, void*), void* context,
                                    char* error);
}
