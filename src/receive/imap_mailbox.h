// The receive commands over one selected IMAP mailbox. Messages are
// numbered as they stood at selection; underneath every command names them
// by UID, so a message another client removes meanwhile does not change
// which message a number means. Unique ids are "UIDVALIDITY.UID".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "receive/imap_link.h"
#include "receive/mailbox.h"

class SavedFile;

// A message of a window fetched ahead, waiting for its turn.
struct FetchedMessage {
  std::string name;             // its file's name; empty for a time-stamped one
  const char* folder = nullptr;
  std::unique_ptr<SavedFile> file;
  uint64_t size = 0, received = 0;
  bool whole = false;  // its response ended naming it, with every byte
  FetchedMessage();
  FetchedMessage(FetchedMessage&&) noexcept;
  FetchedMessage& operator=(FetchedMessage&&) noexcept;
  ~FetchedMessage();
};

class ImapMailbox : public Mailbox {
 public:
  explicit ImapMailbox(ImapLink& link) : link_(link) {}
  ~ImapMailbox() override;

  // SELECT (or EXAMINE, readOnly) of name (modified UTF-7), then the UIDs
  // of its messages; false with the error text.
  bool Select(const std::string& name, bool readOnly);

  ReceiveReport& report() override { return link_; }
  void Plan(int last) override { planLast_ = last; }
  // UID FETCH BODY.PEEK[]: the message as the server stores it, never
  // marked \Seen by saving. Planned messages are fetched ahead, a window
  // of them in one UID FETCH whose responses go by their UID into their
  // files; each is handed out, and its error told, when its turn comes, as
  // if fetched alone (one the window did not bring whole is). Files never
  // handed out are removed.
  SaveResult Save(int number, const char* folder, std::string* path, int index, bool durable) override;
  // Marks exactly these messages \Deleted and, with UIDPLUS, removes them
  // (UID EXPUNGE). Without UIDPLUS they stay marked: a plain EXPUNGE would
  // also remove messages others marked. The number deleted (or marked).
  int Delete(const std::vector<int>& numbers) override;
  bool Count(int* total) override;

  // The handlers: items as VPOP3 gives them; the count.
  int Stat(char** items);
  int ListHeaders(int n, int m, char** items);
  int ListSizes(int n, int m, char** items);
  int ListUids(int n, int m, char** items);
  // "%d message(s) deleted"; no items.
  void DeleteMessages(int n, int m);
  void DeleteByUid(const std::string& id);
  // The message of that unique id: its file as the one item (one saved
  // before, in a folder of such names, too); 0 with the error text.
  int SaveByUid(const std::string& id, const char* folder, char** items);
  // IDLE (RFC 2177) until the mailbox holds other than known messages or
  // seconds pass; the one item is the number of messages then. A time-out
  // leaves the connection closed (no LOGOUT follows).
  int Idle(int known, int seconds, char** items);

 private:
  struct Message {
    uint64_t uid;
    uint64_t size;
  };
  // False with "No Message" or "Over Message number".
  bool Range(int n, int m, MessageRange* range);
  // The number of the message of that unique id; 0 (with the error text
  // of a number past the end) when none has it.
  int NumberOf(const std::string& id);
  std::string UniqueId(const Message& message) const;
  // The messages' sizes, asked for once; false with the error text.
  bool KnowSizes();
  // One UID FETCH of the messages from number on (of the plan, at most a
  // window, none saved before); index is number's progress index.
  void FetchAhead(int number, const char* folder, int mode, int index);
  // The message's turn when the window holds it: true with its result when
  // it came whole (its file finished now).
  bool HandOut(int number, bool durable, std::string* path, SaveResult* result);
  // The window stopped at this message's progress: the call ends as a
  // cancel of this message, as when fetched alone.
  SaveResult CancelHere();

  ImapLink& link_;
  uint64_t validity_ = 0;
  std::vector<Message> messages_;  // in UID order, which is their order
  bool sizesKnown_ = false;
  int planLast_ = 0;
  std::map<int, FetchedMessage> fetched_;  // by message number
  int cancelledAt_ = 0;             // the message whose progress cancelled the window
};

// LIST "" "*": the mailbox names as host text (at most kMaxItems).
int ListFolders(ImapLink& link, char** items);
