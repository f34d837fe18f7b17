// The version text and the hang-up of dial-up connections.
#pragma once

#include <string>

#include "platform/api.h"
#include "platform/com.h"

extern "C" {
// The constant version text, owned by the library; the same address always.
VEXOR_API const char* VEXOR_CDECL VexorVersion();
// Hangs up every active dial-up connection; returns the outcome as a
// byte-length BSTR the caller frees.
VEXOR_API com::BSTR VEXOR_STDCALL DialHangUp();
}

// The Remote Access calls DialHangUp uses, as the 32-bit library has them.
struct RasApi {
  using EnumConnections = unsigned long(VEXOR_STDCALL*)(void* records, unsigned long* size,
                                                        unsigned long* count);
  using HangUp = unsigned long(VEXOR_STDCALL*)(void* connection);
  EnumConnections enumConnections;
  HangUp hangUp;
};

// Hangs up what enumConnections reports (at most 8 connections) and returns
// the outcome text.
std::string HangUpConnections(const RasApi& api);
