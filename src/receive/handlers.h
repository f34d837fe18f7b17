// The POP3 command handlers, run once logged in. Each fills items (at most
// kMaxItems, strings from DuplicateArrayString, null for a message that
// failed where the Part keeps its place), writes error texts through the
// link and returns the number of items.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "receive/mailbox.h"
#include "receive/pop3_link.h"

// A run of at least this many commands may go out ahead of the answers
// where the server pipelines; a shorter one asks one at a time (the round
// trips saved are few beside CAPA's).
constexpr int kAheadRun = 16;
// Whether the server announces PIPELINING (CAPA, RFC 2449), asked once a
// connection; false also when CAPA failed (an endless listing closes the
// connection).
bool ServerPipelines(Pop3Link& link);

// Messages n to m: n 0 means from 1; m 0 means to the count (n 0) or to n.
// Where the server pipelines, the TOPs of a long listing go out ahead, and
// a LIST of the last message afterwards shows that no answer was left over
// (else the listing is dropped and the connection closed).
int ListHeaders(Pop3Link& link, int n, int m, char** items);
int ListSizes(Pop3Link& link, int n, int m, char** items);
int ListUids(Pop3Link& link, int n, int m, char** items);

// What a message took on the wire (its end line included), the bytes of
// the message itself (stuffing undone), and whether it came whole, up to
// its end line.
struct MessageTaken {
  int64_t bytes = 0;
  int64_t stored = 0;
  bool whole = false;
};
// Whether a message of stored bytes is the one an answer announced as
// announced octets.
bool SizeAgrees(int64_t announced, int64_t stored);
// After an accepted RETR reply: the message into a new file name (empty:
// a time-stamped one in folder, which has no mode character), its path
// into *path. With durable set the file is on stable storage before it
// counts as saved. answersFollow: the server will answer more requests
// sent ahead, so bytes after the end are theirs. expected (-1 for none):
// the size the message must have; another size fails it, closes the
// connection and gives kFailedOutOfStep.
SaveResult ReceiveMessage(Pop3Link& link, const std::string& name, const char* folder, std::string* path,
                          int index, bool durable, bool answersFollow, int64_t expected, MessageTaken* taken);
// After an accepted RETR reply: the message read and dropped; false when
// the connection broke or fell out of step, or the message is not of the
// expected size (-1 for any); then it is closed.
bool SkipMessage(Pop3Link& link, bool answersFollow, int64_t expected);

// The save loops over a POP3 mailbox (RETR, DELE, STAT). When the server
// announces PIPELINING (CAPA, RFC 2449) and its "+OK n octets" sizes agree
// with the first message saved, the RETRs of a plan of plain saves go out
// ahead of need, a few messages' worth at a time, and their answers are
// read in order, each checked against its size; answers no save asked for
// are read and dropped, checked the same way, before any other command.
// A missing, extra or glued answer closes the connection, and then nothing
// is deleted.
class Pop3Mailbox : public Mailbox {
 public:
  explicit Pop3Mailbox(Pop3Link& link) : link_(link) {}
  ~Pop3Mailbox() override;
  ReceiveReport& report() override { return link_; }
  void Plan(int last) override { planLast_ = last; }
  // For '>' an existing file counts as saved (kSaved).
  SaveResult Save(int number, const char* folder, std::string* path, int index, bool durable) override;
  // DELE for each, stopping at the first refusal or read failure; none
  // when the answers sent ahead cannot be shown to be in step. Where the
  // server pipelines, a long run of DELEs goes out in windows, each read
  // whole: the commands after a refusal in its window are answered too and
  // counted when accepted, and no further window goes out.
  int Delete(const std::vector<int>& numbers) override;
  bool Count(int* total) override;

 private:
  // RETRs after number (the one whose answer is being read), up to the plan.
  void SendAhead(int number);
  // Reads and drops the answers to RETRs sent ahead that no save took;
  // false once out of step.
  bool Drain();
  // Drain, then, when RETRs went ahead, proof that no answer is left over.
  bool ConfirmInStep();
  // Closes the connection out of step, with the error text; false.
  bool LoseStep(const char* why);

  Pop3Link& link_;
  int planLast_ = 0;
  std::deque<int> ahead_;
  int64_t largest_ = 0;  // the largest message seen on this connection
  bool sizesAgree_ = false;
  bool outOfStep_ = false;
  bool confirmDue_ = false;  // RETRs went ahead since the last proof
  int lastNumber_ = 0;        // the last message answered in step, with
  int64_t lastSize_ = 0;      // the size its answer gave
};

// DELE first to last; the number the server accepted.
int DeleteRange(Pop3Link& link, int first, int last);
// DeleteRange with "%d message(s) deleted" in the error buffer; no items.
void DeleteMessages(Pop3Link& link, int n, int m);
// Deletes the message whose unique id is id (already decoded); no items.
void DeleteByUid(Pop3Link& link, const std::string& id);
