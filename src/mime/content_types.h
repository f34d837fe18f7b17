// Content types of attachments by the extension of their names.
#pragma once

// The content type for a file name by its extension (compared without
// regard to case); "application/octet-stream" when none is known. Returns a
// constant text.
const char* ContentTypeForName(const char* name);
