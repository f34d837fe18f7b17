// How the library's exported functions and classes are marked. On Windows the
// export list is vexor.def; on POSIX symbols are hidden unless marked here.
#pragma once

#if defined(_WIN32)
#define VEXOR_API
#define VEXOR_CDECL __cdecl
#define VEXOR_STDCALL __stdcall
#else
#define VEXOR_API __attribute__((visibility("default")))
#define VEXOR_CDECL
#define VEXOR_STDCALL
#endif

#if defined(_WIN32) && defined(__i386__)
#define VEXOR_TARGET_WIN32 1
#else
#define VEXOR_TARGET_WIN32 0
#endif

#if defined(_WIN32) && defined(__x86_64__)
#define VEXOR_TARGET_WIN64 1
#else
#define VEXOR_TARGET_WIN64 0
#endif

// Either Windows target: Vexor.dll, 32-bit or 64-bit.
#define VEXOR_TARGET_WINDOWS (VEXOR_TARGET_WIN32 || VEXOR_TARGET_WIN64)

// How the platform's own C++ compiler calls member functions: thiscall on
// 32-bit Windows; x64 has one calling convention.
#if VEXOR_TARGET_WIN32
#define VEXOR_MEMBER_CALL __attribute__((thiscall))
#else
#define VEXOR_MEMBER_CALL
#endif
