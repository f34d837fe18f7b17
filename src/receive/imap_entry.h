// VIMAP: the receive commands of VPOP3 over one IMAP connection a call
// (RFC 3501), FOLDERS for the mailbox names, and IDLE n [seconds]: the
// number of messages once it is other than n (waiting in IDLE, RFC 2177,
// at most the seconds given and 28 minutes).
#pragma once

#include "platform/api.h"

extern "C" {
// server: host [TAB or ':' port [TAB or ':' time-out [TAB or ':' tls or
// starttls]]], port 143 (993 is TLS's); user: the name, optionally TAB and
// the decimal number of a progress callback; password: "p " in front asks
// for AUTHENTICATE PLAIN, "x " for XOAUTH2 (the rest is the access token),
// else LOGIN; mailbox: host text, null or empty for INBOX; command, folder,
// array and error as for VPOP3.
VEXOR_API int VEXOR_CDECL VIMAP(const char* server, char* user, char* password, const char* mailbox,
                                char* command, const char* folder, int* array, char* error);
// VIMAP with each item handed to each(item, context) instead of an array,
// and no cap on the number saved: a non-zero return stops the call as a
// progress callback's cancel does. The items' number.
VEXOR_API int VEXOR_CDECL VIMAPEach(const char* server, char* user, char* password, const char* mailbox,
                                    char* command, const char* folder, int(VEXOR_CDECL* each)(const char*, void*),
                                    void* context, char* error);
}
