// The transfer copy: a finished message file rewritten for sending, with
// the header lines the session makes itself (To, Message-ID, ...) and the
// ones the caller asked to drop left out, the Subject replaced, and the
// body dot-doubled.
#pragma once

#include <string>
#include <vector>

// Writes the copy of transferFile into a new temporary file whose name
// goes into *copyPath. dropNames are the header names of the "d" options
// (an empty name drops every header line). subject is the encoded subject
// or null. On failure returns false with the message in error; a copy that
// was started is deleted.
bool MakeTransferCopy(const char* transferFile, const std::vector<std::string>& dropNames,
                      const char* subject, std::string* copyPath, char* error);
