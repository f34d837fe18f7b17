// The POP3 command handlers, run once logged in. Each fills items (at most
// kMaxItems, strings from DuplicateArrayString, null for a message that
// failed where the Part keeps its place), writes error texts through the
// link and returns the number of items.
#pragma once

#include <string>
#include <vector>

#include "receive/mailbox.h"
#include "receive/pop3_link.h"

// Messages n to m: n 0 means from 1; m 0 means to the count (n 0) or to n.
int ListHeaders(Pop3Link& link, int n, int m, char** items);
int ListSizes(Pop3Link& link, int n, int m, char** items);
int ListUids(Pop3Link& link, int n, int m, char** items);

// Saves message number into a new file in folder (which ends in the
// separator and may begin with the mode character '>' or '<'); its path
// goes into *path. With durable set the file is on stable storage before it
// counts as saved. For '>' an existing file counts as saved (kSaved).
SaveResult SaveMessage(Pop3Link& link, int number, const char* folder, std::string* path, int index,
                       bool durable);

// The save loops over a POP3 mailbox (RETR, DELE, STAT).
class Pop3Mailbox : public Mailbox {
 public:
  explicit Pop3Mailbox(Pop3Link& link) : link_(link) {}
  ReceiveReport& report() override { return link_; }
  SaveResult Save(int number, const char* folder, std::string* path, int index, bool durable) override;
  // DELE for each, stopping at the first refusal or read failure.
  int Delete(const std::vector<int>& numbers) override;
  bool Count(int* total) override;

 private:
  Pop3Link& link_;
};

// DELE first to last; the number the server accepted.
int DeleteRange(Pop3Link& link, int first, int last);
// DeleteRange with "%d message(s) deleted" in the error buffer; no items.
void DeleteMessages(Pop3Link& link, int n, int m);
// Deletes the message whose unique id is id (already decoded); no items.
void DeleteByUid(Pop3Link& link, const std::string& id);
