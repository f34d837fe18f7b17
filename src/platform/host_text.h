// Host text: the 8-bit text that crosses every entry point (server texts,
// addresses, subjects, bodies, file names, result items, error texts). It is
// Shift_JIS (code page 932) unless the host asks for UTF-8, process-wide:
// VexorSetHostCharset, or VEXOR_HOST_CHARSET when the library loads.
//
// How callers use it:
//  - Scan host text with IsLeadByte / FindChar / FindLastChar; text known
//    to be Shift_JIS whatever the mode (the Japanese conversions) uses
//    IsShiftJisLeadByte.
//  - Text in a mail charset reaches the host through FromCodePage, and the
//    results of the Japanese conversions (Shift_JIS) through FromShiftJis;
//    host text leaves through ToCodePage (UTF-8 for the wire) or
//    ToShiftJis (for ISO-2022-JP).
//  - BSTR and VARIANT strings convert with ToWide / FromWide.
//  - Sorting and filters use Compare and Upper.
// Only entry points ask IsUtf8(); the protocol and MIME code call the
// conversions and never test the mode. In UTF-8 mode no text passes
// through Shift_JIS on its way in or out.
#pragma once

#include <cstddef>
#include <string>

namespace host {

enum class Charset { ShiftJis, Utf8 };

Charset Current();
inline bool IsUtf8() { return Current() == Charset::Utf8; }
// "Shift_JIS" or "UTF-8" (any case); false, with nothing changed, for any
// other name. Sets VEXOR_HOST_CHARSET too, for the programs the library
// starts.
bool SetCharset(const char* name);

// ---- scanning ---------------------------------------------------------------

// 1 when byte starts a double-byte pair whose second byte may look like
// ASCII (a Shift_JIS lead byte, 0x81-0x9F or 0xE0-0xFC); always 0 in UTF-8
// mode, where no byte of a multi-byte character is ASCII.
int IsLeadByte(int byte);
// 1 for a Shift_JIS lead byte whatever the mode, for code that reads text
// known to be Shift_JIS; only the low 8 bits count.
int IsShiftJisLeadByte(int byte);
// First / last occurrence of c outside such pairs, or null.
char* FindChar(const char* text, int c);
// The same within [text, end), for a text whose NUL is at end (or that has
// none before it): a caller that searches a long text again and again from
// points further on knows its end once, and runs of plain ASCII go eight
// bytes a step.
char* FindChar(const char* text, const char* end, int c);
char* FindLastChar(const char* text, int c);

// ---- UTF-16 (BSTR and VARIANT strings) --------------------------------------

// Like MultiByteToWideChar / WideCharToMultiByte: length -1 means up to and
// including the NUL; out null or outCount 0 asks for the count. Return the
// units written (or needed), 0 on failure.
int ToWide(const char* text, int length, char16_t* out, int outCount);
int FromWide(const char16_t* text, int length, char* out, int outCount);
// The most host bytes one UTF-16 unit becomes.
constexpr int kBytesPerWideUnit = 3;

// ---- mail charsets ------------------------------------------------------------

// Text in a Windows code page (65001 UTF-8, 28591 ISO-8859-1 ...) appended
// to out as host text: '?' for a character Shift_JIS lacks in Shift_JIS
// mode; U+FFFD for an invalid byte sequence in UTF-8 mode. False, out
// untouched, when the platform does not know the code page.
bool FromCodePage(unsigned codePage, const char* text, size_t length, std::string* out);
// Host text appended to out in a code page ('?' where it has no form).
bool ToCodePage(unsigned codePage, const char* text, size_t length, std::string* out);
// Shift_JIS text (what the ISO-2022-JP and EUC-JP conversions give)
// appended to out as host text: unchanged in Shift_JIS mode; in UTF-8 mode
// by the CP932 mapping, NEC and IBM extensions included.
void FromShiftJis(const char* text, size_t length, std::string* out);
// Bytes taken as code page 932 appended to out as host text: what the
// code page does not map becomes '?' in Shift_JIS mode, U+FFFD in UTF-8
// mode.
void FromCp932(const char* text, size_t length, std::string* out);
// Text meant as host text appended to out so that it is: in UTF-8 mode
// every invalid sequence becomes U+FFFD; unchanged in Shift_JIS mode.
void RepairText(const char* text, size_t length, std::string* out);
// Host text appended to out as Shift_JIS; false when a character has no
// Shift_JIS form (it became '?'). Always true, unchanged, in Shift_JIS mode.
bool ToShiftJis(const char* text, size_t length, std::string* out);

// ---- file names (the platform layer's file calls) -------------------------------

// A host path in UTF-8, as a POSIX file system takes it: Shift_JIS mode
// converts by the CP932 mapping, as Windows' ANSI file calls convert to
// Unicode; UTF-8 mode takes it as it is.
std::string PathToUtf8(const char* path);
// A UTF-8 name from the file system as host text ('?' for a character
// Shift_JIS lacks in Shift_JIS mode).
std::string PathFromUtf8(const char* name);

// ---- order and case -------------------------------------------------------------

// Negative, 0 or positive as a sorts before, with or after b. Shift_JIS
// mode: the system's order (platform::CompareHostText). UTF-8 mode, the
// same on both targets: the Japanese order of the texts' Shift_JIS forms
// (platform/collation.h, a character without one as '?'), ties broken by
// code point order.
int Compare(const char* a, const char* b);
// A key (into room for text and its NUL) whose strcmp order is Compare's
// order between any two texts that have one: plain ASCII text, where the
// order is the rebuilt one. False where Compare must decide (the system's
// order on Windows, any other text).
bool OrderKey(const char* text, char* key);
// Upper case in place. UTF-8 mode: ASCII, Latin-1, Greek, Cyrillic,
// full-width Latin and small Roman numerals (no length ever changes).
void Upper(char* text);

}  // namespace host
