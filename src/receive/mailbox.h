// The save loops shared by POP3 and IMAP: each protocol says how one message
// is saved, how messages are deleted and how many there are; the loops keep
// the rules of the ranges, the folder modes, the cancel and the order in
// which files reach the disk before anything is deleted.
#pragma once

#include <string>
#include <vector>

#include "platform/api.h"
#include "receive/receive_report.h"
#include "receive/saved_file.h"

class Mailbox {
 public:
  virtual ~Mailbox() = default;
  virtual ReceiveReport& report() = 0;
  // The loop's intent, told before each Save: it goes on in order up to
  // message last unless it stops early. A box may ask for those messages
  // ahead of need.
  virtual void Plan(int last) { (void)last; }
  // Saves message number (counting from 1) into a new file in folder (which
  // ends in the separator and may begin with the mode character); its path
  // goes into *path. With durable the file is on stable storage before it
  // counts as saved.
  virtual SaveResult Save(int number, const char* folder, std::string* path, int index, bool durable) = 0;
  // Deletes the messages numbered, in order, stopping at the first refusal
  // (its text in the error buffer); the number deleted.
  virtual int Delete(const std::vector<int>& numbers) = 0;
  // The number of messages, for save-all; false with the error text when it
  // was refused.
  virtual bool Count(int* total) = 0;
};

// Messages n to m of a mailbox of count, as the listings take them: n 0
// means from 1; m 0 means to the count (n 0) or to n; the end is lowered
// to the count, and at most kMaxItems are taken.
struct MessageRange {
  int first, last;
};
MessageRange RangeOf(int count, int n, int m);

// A caller's function for each item, with its context; non-zero stops the
// call.
using EachItem = int(VEXOR_CDECL*)(const char* item, void* context);

// Where the handlers put their items: a counted array (at most kMaxItems
// in all, save-all at most 255), or a caller's function, one item at a
// time, with no cap.
class SavedItems {
 public:
  explicit SavedItems(char** items) : items_(items) {}
  SavedItems(EachItem each, void* context) : each_(each), context_(context) {}

  int count() const { return count_; }
  bool capped() const { return each_ == nullptr; }
  bool full() const { return capped() && count_ >= kMaxItems; }
  // How many more items fit.
  int room() const;
  // Takes item (from DuplicateArrayString, null for a message not saved);
  // false once the function asked to stop: report is then cancelled, as by
  // the progress callback.
  bool Add(ReceiveReport& report, char* item);
  // Runs a handler that fills an array (a listing, STAT, FOLDERS), its
  // items then taken as by Add; their number.
  template <typename Handler>
  int Fill(ReceiveReport& report, Handler handler) {
    if (capped()) return count_ = handler(items_);
    char* local[kMaxItems];
    const int n = handler(local);
    for (int i = 0; i < n; ++i) {
      if (report.cancelled()) {
        Release(local[i]);
      } else {
        Add(report, local[i]);
      }
    }
    return count_;
  }

 private:
  static void Release(char* item);

  char** items_ = nullptr;
  EachItem each_ = nullptr;
  void* context_ = nullptr;
  int count_ = 0;
};

// Saves messages n to m (at most kMaxItems items into an array); with
// thenDelete the saved ones are deleted once every file is complete.
int SaveRange(Mailbox& box, int n, int m, const char* folder, bool thenDelete, SavedItems& out);
// Saves every message (at most 255 looked at for an array); with thenDelete
// the saved ones are deleted. *countRefused is set when the count was
// refused.
int SaveAll(Mailbox& box, const char* folder, bool thenDelete, SavedItems& out, bool* countRefused);
