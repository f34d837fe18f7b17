// The POP3 side of the save loops: RETR (sent ahead when the server
// pipelines), DELE and STAT.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ascii_case.h"
#include "net/vsocket.h"
#include "platform/host_text.h"
#include "receive/handlers.h"

namespace {

// RETRs sent ahead at most: the answers no save takes (after a failure)
// are read and dropped, so this, and the byte budget below counted in
// messages as large as the largest seen, bounds that waste.
constexpr size_t kAheadMessages = 32;
constexpr int64_t kAheadBytes = 1024 * 1024;
// DELEs in one write at most.
constexpr size_t kDeleteWindow = 100;

// The unique id of a UIDL reply "+OK n id"; empty when it has none.
std::string UidOf(const char* reply) {
  if (std::strlen(reply) <= 5) return std::string();
  const char* blank = host::FindChar(reply + 5, ' ');
  return blank != nullptr ? std::string(blank + 1) : std::string();
}

// A capability line names PIPELINING (its first word, any case).
bool NamesPipelining(const char* line) {
  static const char kWord[] = "PIPELINING";
  const size_t n = sizeof kWord - 1;
  return StartsWithNoCase(line, kWord) && (line[n] == '\0' || line[n] == ' ');
}

}  // namespace

bool ServerPipelines(Pop3Link& link) {
  if (link.pipelining >= 0) return link.pipelining == 1;
  link.pipelining = 0;
  std::vector<std::string> lines;
  if (!AskCapabilities(link, &lines)) return false;
  for (const std::string& line : lines) {
    if (NamesPipelining(line.c_str())) link.pipelining = 1;
  }
  return link.pipelining == 1;
}

Pop3Mailbox::~Pop3Mailbox() { Drain(); }

void Pop3Mailbox::SendAhead(int number) {
  if (link_.pipelining != 1 || largest_ <= 0) return;
  const size_t window = static_cast<size_t>(std::min<int64_t>(kAheadMessages, kAheadBytes / largest_));
  // Topped up once half the window is answered: one write for many RETRs.
  if (ahead_.size() > window / 2) return;
  int next = ahead_.empty() ? number + 1 : ahead_.back() + 1;
  std::string requests;
  while (next <= planLast_ && ahead_.size() < window) {
    requests += "RETR " + std::to_string(next) + "\r\n";
    ahead_.push_back(next++);
  }
  if (requests.empty()) return;
  confirmDue_ = true;
  link_.socket->WriteString(&requests[0], static_cast<int>(requests.size()));
}

bool Pop3Mailbox::LoseStep(const char* why) {
  link_.socket->Close();
  ahead_.clear();
  outOfStep_ = true;
  link_.Fail("POP3 error ", why);
  return false;
}

bool Pop3Mailbox::Drain() {
  while (!ahead_.empty()) {
    const int number = ahead_.front();
    ahead_.pop_front();
    char reply[kLineReplyArea];
    if (!link_.Read(reply, sizeof reply)) return LoseStep("no data");
    if (reply[0] != '+') continue;
    int32_t announced = 0;
    if (!ParseStatReply(reply, &announced) || !SkipMessage(link_, !ahead_.empty(), announced)) {
      return LoseStep("answer out of step");
    }
    lastNumber_ = number;
    lastSize_ = announced;
  }
  return !outOfStep_;
}

bool Pop3Mailbox::ConfirmInStep() {
  if (!Drain()) return false;
  if (!confirmDue_) return true;
  confirmDue_ = false;
  // An answer the server sent twice may still be on its way, and would be
  // taken for the next reply. The answer to LIST names the message and its
  // size, as no RETR answer does.
  char reply[kStatusReplyArea];
  link_.Send("LIST " + std::to_string(lastNumber_));
  if (!link_.Read(reply, sizeof reply)) return LoseStep("no data");
  int32_t number = 0;
  int64_t size = 0;
  if (!ParseStatReply(reply, &number, &size) || number != lastNumber_ || size != lastSize_) {
    return LoseStep("answer out of step");
  }
  return true;
}

SaveResult Pop3Mailbox::Save(int number, const char* folder, std::string* path, int index, bool durable) {
  const int mode = TakeFolderMode(&folder);
  if (outOfStep_) return kFailedOutOfStep;
  char reply[kLineReplyArea];
  std::string name;
  if (mode != 0) {
    if (!Drain()) return kFailedOutOfStep;
    if (!link_.Ask("UIDL " + std::to_string(number), reply, sizeof reply)) {
      link_.Fail("POP3 error ", reply);
      return kSaveFailed;
    }
    SaveResult before;
    if (SavedBefore(folder, mode, UidOf(reply), &name, &before)) {
      *path = name;
      return before;
    }
  }
  const bool sentAhead = !ahead_.empty() && ahead_.front() == number;
  if (sentAhead) {
    ahead_.pop_front();
  } else {
    if (!Drain()) return kFailedOutOfStep;
    // Only a run of plain saves goes ahead: a unique-id save first needs
    // the answer to its UIDL.
    if (mode == 0 && planLast_ - number + 1 >= kAheadRun) ServerPipelines(link_);
    link_.Send("RETR " + std::to_string(number));
  }
  if (!link_.Read(reply, sizeof reply)) {
    // With answers outstanding, a missing one would shift the rest.
    if (sentAhead) {
      LoseStep("no data");
      return kFailedOutOfStep;
    }
    link_.Fail("POP3 error ", reply[0] != '\0' ? reply : "no data");
    return kSaveFailed;
  }
  if (reply[0] != '+') {
    link_.Fail("POP3 error ", reply);
    return kSaveFailed;
  }
  // "+OK 20819 octets" tells the size before it comes: an answer sent
  // ahead is known by it.
  int32_t announced = 0;
  const bool sized = ParseStatReply(reply, &announced);
  if (sentAhead && !sized) {
    LoseStep("answer out of step");
    return kFailedOutOfStep;
  }
  if (sized && announced > largest_) largest_ = announced;
  if (mode == 0 && sizesAgree_) SendAhead(number);
  MessageTaken taken;
  SaveResult result = ReceiveMessage(link_, name, folder, path, index, durable, !ahead_.empty(),
                                     sentAhead ? announced : -1, &taken);
  if (taken.bytes > largest_) largest_ = taken.bytes;
  if (result == kFailedOutOfStep || result == kSavedOutOfStep) {
    outOfStep_ = true;
    ahead_.clear();
    return result;
  }
  // A cancel ends the call: the answers sent ahead are no longer read.
  if (link_.cancelled()) {
    ahead_.clear();
    return result;
  }
  // A transfer that stopped half way leaves the rest of its message where
  // the next answer would be.
  if (!taken.whole) {
    if (sentAhead || !ahead_.empty()) {
      LoseStep("no data");
      return kFailedOutOfStep;
    }
    return result;
  }
  if (sized && (sentAhead || SizeAgrees(announced, taken.stored))) {
    lastNumber_ = number;
    lastSize_ = announced;
    // The server counts sizes as this side does: its answers can be
    // checked, so they may be asked for ahead.
    if (!sizesAgree_ && mode == 0) {
      sizesAgree_ = true;
      SendAhead(number);
    }
  }
  return result;
}

int Pop3Mailbox::Delete(const std::vector<int>& numbers) {
  if (!ConfirmInStep()) return 0;
  const size_t window =
      static_cast<int>(numbers.size()) >= kAheadRun && ServerPipelines(link_) ? kDeleteWindow : 1;
  char reply[kStatusReplyArea];
  int deleted = 0;
  bool refused = false;
  for (size_t begin = 0; begin < numbers.size() && !refused; begin += window) {
    const size_t end = std::min(numbers.size(), begin + window);
    std::string requests;
    for (size_t i = begin; i < end; ++i) requests += "DELE " + std::to_string(numbers[i]) + "\r\n";
    link_.socket->WriteString(&requests[0], static_cast<int>(requests.size()));
    for (size_t i = begin; i < end; ++i) {
      if (!link_.Read(reply, sizeof reply)) return deleted;
      if (reply[0] == '+') {
        ++deleted;
      } else if (!refused) {
        link_.Fail("POP3 error ", reply);
        refused = true;
      }
    }
  }
  return deleted;
}

bool Pop3Mailbox::Count(int* total) {
  Drain();
  char reply[kStatusReplyArea];
  if (!link_.Ask("STAT", reply, sizeof reply)) {
    link_.Fail("POP3 error ", reply);
    return false;
  }
  int32_t count = 0;
  // An answer without a count is no mailbox to save: nothing is, and the
  // conversation ends with QUIT as usual.
  if (!ParseStatReply(reply, &count)) link_.Fail("POP3 error ", reply);
  *total = count;
  return true;
}
