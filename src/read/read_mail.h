// ReadMail: one saved mail file decoded for scripting hosts, with a chosen
// subset of its items returned as an array.
#pragma once

#include "platform/api.h"
#include "platform/com.h"

// Room for the selector's tokens: 62 colons give 63 tokens and the end.
constexpr int kMaxSelectorTokens = 64;
// Room for the selected elements.
constexpr int kMaxSelection = 257;

// One element of the result: a positive item number (1 the first item), or
// -(p + 1) for the selector token starting at offset p.
// Fills at most kMaxSelection entries and returns their count; tokens past
// kMaxSelectorTokens and entries past kMaxSelection are ignored.
int SelectItems(const char* selector, char** items, int count, int* entries);

extern "C" {
// Decodes file with VMIME ("get"; "quick2" when the selector names
// "nofile:", "quick1" for "nobody:") and returns the selected items as an
// array of texts: the fields named in selector (each name with its colon,
// a missing one as its name), then the body and the file items. An empty
// selector gives every item. Attachments go to folder (empty: the
// temporary folder). On failure a text: "invalid file name" or VMIME's.
VEXOR_API com::VARIANT VEXOR_STDCALL ReadMail(com::BSTR* file, com::BSTR* selector, com::BSTR* folder);
}
