// The POP3 command handlers, run once logged in. Each fills items (at most
// kMaxItems, strings from DuplicateArrayString, null for a message that
// failed where the Part keeps its place), writes error texts through the
// link and returns the number of items.
#pragma once

#include <string>

#include "receive/pop3_link.h"

// Messages n to m: n 0 means from 1; m 0 means to the count (n 0) or to n.
int ListHeaders(Pop3Link& link, int n, int m, char** items);
int ListSizes(Pop3Link& link, int n, int m, char** items);
int ListUids(Pop3Link& link, int n, int m, char** items);

// What SaveMessage did.
enum SaveResult {
  kSaveFailed = 0,
  kSaved = 1,
  kKeptBefore = 2,      // '<' mode, file present
  kSavedOutOfStep = 3,  // saved, but the server sent more than the message:
                        // the connection is closed and the call fails
};
// Saves message number into a new file in folder (which ends in the
// separator and may begin with the mode character '>' or '<'); its path
// goes into *path. With durable set the file is on stable storage before it
// counts as saved. For '>' an existing file counts as saved (kSaved).
SaveResult SaveMessage(Pop3Link& link, int number, const char* folder, std::string* path, int index,
                       bool durable);

// Saves messages n to m; with thenDelete the saved ones are deleted.
int SaveRange(Pop3Link& link, int n, int m, const char* folder, bool thenDelete, char** items);
// Saves every message (at most 255); with thenDelete the saved ones are
// deleted. *statRefused is set when the mailbox status was refused: the
// caller then leaves without QUIT.
int SaveAll(Pop3Link& link, const char* folder, bool thenDelete, char** items, bool* statRefused);

// DELE first to last; the number the server accepted.
int DeleteRange(Pop3Link& link, int first, int last);
// DeleteRange with "%d message(s) deleted" in the error buffer; no items.
void DeleteMessages(Pop3Link& link, int n, int m);
// Deletes the message whose unique id is id (already decoded); no items.
void DeleteByUid(Pop3Link& link, const std::string& id);
