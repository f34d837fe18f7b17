// Decoding of a saved mail file into result items and output files: the
// commands GET, GETNOF and HEAD over the part tree, and QUICK1 and QUICK2
// through the quick listing.
#pragma once

#include <cstdint>

#include "foundation/com_values.h"
#include "platform/api.h"

// workFolder ends in the separator and may begin with '>' (numbered names
// for new files) or '<' (numbered names for existing files); without either
// an existing file is replaced. Fills slots and returns the item count; on
// failure writes the reason into error (see VMIME).
int DecodeMailFile(const char* command, const char* name, const char* workFolder, char** slots,
                   char* error);

extern "C" {
// Decodes the saved mail file name by command (GET, GETNOF, HEAD, QUICK1,
// QUICK2) into result; attachments go into folder. Returns the item count,
// 0 with the reason in error on failure.
VEXOR_API int VEXOR_CDECL VMIME(const char* command, const char* name, const char* folder,
                                StringArray* result, char* error);
}
