// The quick listing of a saved mail file: line by line, without the part
// parser and without decoding any content. QUICK1 reports the header
// fields; QUICK2 adds the raw text of the first text part and the names of
// attached files.
#pragma once

class MappedTextFile;

// Which header fields become items: wanted is asked about each complete
// field as it stands in the file (before decoding), in order, and a field
// it refuses takes no item and no slot. A caller that looks only at some
// fields saves the decoding of all the others.
struct HeaderFieldChoice {
  bool (*wanted)(const char* field, void* context);
  void* context;
};

// Fills slots with the items and returns their count; 0 with "Invalid
// file." in error when a header field has no ':'.
int QuickListMail(const char* path, bool quick1, char** slots, char* error);
// The same for a file just opened (one object may serve file after file).
// Without a choice every header field is an item.
int QuickListMail(MappedTextFile& file, bool quick1, char** slots, char* error,
                  const HeaderFieldChoice* choice = nullptr);
