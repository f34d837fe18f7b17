// Selecting and ordering the saved mail files of a folder by their header
// fields: VSortMail for host programs, SortMail for scripting hosts.
#pragma once

#include <cstdint>

#include "platform/api.h"
#include "platform/com.h"

// flags of VSortMail and SortMail
constexpr unsigned kSortDescending = 1;
constexpr unsigned kSortWithCase = 2;

extern "C" {
// The names (not paths) of the selected files of folder, ordered by the item
// starting with key; filter is field ':' ('=' or '!') text. With remove set
// the selected files are deleted once listed. Null with *count 0 when folder
// is no directory or nothing is selected. The array and every name are
// blocks the host frees with GlobalFree.
VEXOR_API char** VEXOR_CDECL VSortMail(int* count, const char* folder, const char* key, unsigned flags,
                                       const char* filter, int remove);
// VSortMail for scripting hosts: an array of the names, an empty text when
// nothing is selected, or "error not directory".
VEXOR_API com::VARIANT VEXOR_STDCALL SortMail(com::BSTR* folder, com::BSTR* key, int32_t* flags,
                                              com::BSTR* filter, int32_t* remove);
}

// VSortMail with helpers threads besides the caller's looking at the files;
// -1 lets the folder's size decide. The result is the same whatever the
// number.
char** SortFolder(int* count, const char* folder, const char* key, unsigned flags, const char* filter, int remove,
                  int helpers);
