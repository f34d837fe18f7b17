// The quick listing of a saved mail file: line by line, without the part
// parser and without decoding any content. QUICK1 reports the header
// fields; QUICK2 adds the raw text of the first text part and the names of
// attached files.
#pragma once

// Fills slots with the items and returns their count; 0 with "Invalid
// file." in error when a header field has no ':'.
int QuickListMail(const char* path, bool quick1, char** slots, char* error);
