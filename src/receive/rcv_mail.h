// VPOP3 and VIMAP for scripting hosts: the five texts by reference, the items as a
// VARIANT array of strings, or the error or status text as a VT_BSTR.
#pragma once

#include <cstdint>

#include "platform/api.h"
#include "platform/com.h"

// The callback number of RcvMail2: 32 bits on Windows as hosts declare it,
// pointer-sized on 64-bit targets, where an address needs all of them.
using CallbackNumber = intptr_t;

extern "C" {
VEXOR_API com::VARIANT VEXOR_STDCALL RcvMail(com::BSTR* server, com::BSTR* user, com::BSTR* password,
                                             com::BSTR* command, com::BSTR* folder);
VEXOR_API com::VARIANT VEXOR_STDCALL RcvMail2(com::BSTR* server, com::BSTR* user, com::BSTR* password,
                                              com::BSTR* command, com::BSTR* folder, CallbackNumber* callback);
// The same over IMAP (VIMAP), with the mailbox (null or empty for INBOX).
VEXOR_API com::VARIANT VEXOR_STDCALL RcvImap(com::BSTR* server, com::BSTR* user, com::BSTR* password,
                                             com::BSTR* mailbox, com::BSTR* command, com::BSTR* folder,
                                             CallbackNumber* callback);
}
