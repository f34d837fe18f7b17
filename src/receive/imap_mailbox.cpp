#include "receive/imap_mailbox.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/ascii_case.h"
#include "foundation/com_values.h"
#include "net/vsocket.h"
#include "platform/platform.h"
#include "receive/header_fields.h"
#include "receive/imap_tokens.h"
#include "receive/mailbox_names.h"
#include "receive/saved_file.h"

namespace {

// A mailbox this large is not listed: its FETCH answer alone would fill
// memory.
constexpr size_t kMaxMessages = 1000000;
// Messages fetched ahead in one UID FETCH at most: files waiting for their
// turn are this many at most.
constexpr int kFetchWindow = 64;

// "UID STORE" and "UID EXPUNGE" take the UIDs as a set "1,5,7".
std::string UidSet(const std::vector<uint64_t>& uids) {
  std::string set;
  for (uint64_t uid : uids) set += (set.empty() ? "" : ",") + std::to_string(uid);
  return set;
}

bool IsFetch(const std::string& text) {
  // The search starts behind "* ", so in "* 5 FETCH (" it finds the blank after the number.
  const size_t blank = text.find(' ', 2);
  return blank != std::string::npos && StartsWithNoCase(text.c_str() + blank + 1, "FETCH ");
}

// Tells whether the text before a literal ends with the given section name. For "BODY[] {1234}"
// there are 4 digits, so 7 characters are stepped over and "BODY[]" must stand right before them.
bool EndsWithSection(const std::string& text, size_t literalDigits, const char* section) {
  const size_t n = std::strlen(section);
  const size_t before = literalDigits + 3;  // " {" digits "}"
  return text.size() >= before + n && StartsWithNoCaseN(text.c_str() + text.size() - before - n, section, n);
}

// Whether a whole FETCH response names this UID.
bool NamesUid(const std::string& text, uint64_t uid) {
  uint64_t named = 0;
  return IsFetch(text) && FetchNumber(text, "UID", &named) && named == uid;
}

// The body of one asked message from a UID FETCH BODY.PEEK[] answer into
// its file, with the progress callback told of every piece. A body counts
// only once its response has ended naming the asked UID (which may come
// after the body): any other body is dropped, and a file begun for a
// response that then names another UID is removed.
class FileSink : public LiteralSink {
 public:
  FileSink(ReceiveReport& report, const std::string& name, const char* folder, int index, uint64_t uid)
      : report_(report), name_(name), folder_(folder), index_(index), uid_(uid) {}
  SavedFile* file() { return file_.get(); }
  bool cancelled() const { return cancelled_; }
  bool saved() const { return accepted_ && received_ == size_; }

  // Where a literal goes, from the response text before it.
  LiteralSink* Choose(const std::string& before, uint64_t size) {
    if (accepted_ || pending_ || !IsFetch(before) ||
        !EndsWithSection(before, std::to_string(size).size(), "BODY[]")) {
      return &discard_;
    }
    uint64_t named = 0;
    if (FetchNumber(before, "UID", &named) && named != uid_) return &discard_;
    file_.reset(new SavedFile(name_, folder_, &report_.names));
    size_ = size;
    received_ = 0;
    pending_ = true;
    return this;
  }
  // An untagged response has ended: a body begun in it is kept only when
  // the response named the asked UID.
  void Ended(const ImapResponse& r) {
    if (!pending_) return;
    pending_ = false;
    if (NamesUid(r.text, uid_)) {
      accepted_ = true;
    } else {
      file_.reset();
    }
  }
  bool Take(const char* bytes, size_t length) override {
    received_ += length;
    if (!report_.Progress(index_, static_cast<int32_t>(received_))) {
      cancelled_ = true;
      return false;
    }
    file_->Write(bytes, length);
    return true;
  }

 private:
  ReceiveReport& report_;
  std::string name_;
  const char* folder_;
  int index_;
  uint64_t uid_;
  std::unique_ptr<SavedFile> file_;
  DiscardSink discard_;
  uint64_t size_ = 0, received_ = 0;
  bool pending_ = false, accepted_ = false, cancelled_ = false;
};

// The bodies of a window's UID FETCH, each into the file of the UID its
// response names before the body; a body without its UID before it, of a
// UID not asked for, or asked for again, is dropped, and one whose
// response ends naming another UID is removed.
class WindowSink : public LiteralSink {
 public:
  WindowSink(ImapLink& link, std::map<uint64_t, int>& numbers, std::map<int, FetchedMessage*>& slots, int offset)
      : link_(link), numbers_(numbers), slots_(slots), offset_(offset) {}
  int cancelledAt() const { return cancelledAt_; }

  LiteralSink* Choose(const std::string& before, uint64_t size) {
    uint64_t uid = 0;
    if (current_ != nullptr || !IsFetch(before) || !EndsWithSection(before, std::to_string(size).size(), "BODY[]") ||
        !FetchNumber(before, "UID", &uid)) {
      return &discard_;
    }
    auto number = numbers_.find(uid);
    if (number == numbers_.end()) return &discard_;
    FetchedMessage* slot = slots_[number->second];
    if (slot->file != nullptr) return &discard_;
    slot->file.reset(new SavedFile(slot->name, slot->folder, &link_.names));
    slot->size = size;
    current_ = slot;
    uid_ = uid;
    number_ = number->second;
    return this;
  }
  void Ended(const ImapResponse& r) {
    if (current_ == nullptr) return;
    if (NamesUid(r.text, uid_) && current_->received == current_->size) {
      current_->whole = true;
      current_->file->Park();
    } else {
      current_->file.reset();
    }
    current_ = nullptr;
  }
  bool Take(const char* bytes, size_t length) override {
    current_->received += length;
    // The cancel is told when this message's turn comes, as when fetched
    // alone; the ones before it are handed out first.
    const intptr_t callback = link_.callback;
    if (!link_.Progress(number_ + offset_, static_cast<int32_t>(current_->received))) {
      link_.callback = callback;
      cancelledAt_ = number_;
      return false;
    }
    current_->file->Write(bytes, length);
    return true;
  }

 private:
  ImapLink& link_;
  std::map<uint64_t, int>& numbers_;
  std::map<int, FetchedMessage*>& slots_;
  int offset_;
  FetchedMessage* current_ = nullptr;
  uint64_t uid_ = 0;
  int number_ = 0;
  int cancelledAt_ = 0;
  DiscardSink discard_;
};

}  // namespace

FetchedMessage::FetchedMessage() = default;
FetchedMessage::FetchedMessage(FetchedMessage&&) noexcept = default;
FetchedMessage& FetchedMessage::operator=(FetchedMessage&&) noexcept = default;
FetchedMessage::~FetchedMessage() = default;

ImapMailbox::~ImapMailbox() = default;

SaveResult ImapMailbox::CancelHere() {
  fetched_.clear();
  link_.callback = kCancelled;
  link_.Fail("canceled");
  return kSaveFailed;
}

bool ImapMailbox::HandOut(int number, bool durable, std::string* path, SaveResult* result) {
  auto waiting = fetched_.find(number);
  if (waiting == fetched_.end()) return false;
  FetchedMessage fetched = std::move(waiting->second);
  fetched_.erase(waiting);
  // Not brought whole by the window: asked for alone, as ever.
  if (!fetched.whole) return false;
  *result = fetched.file->Finish(link_, false, false, durable, "IMAP error ", path);
  return true;
}

void ImapMailbox::FetchAhead(int number, const char* folder, int mode, int index) {
  const int last = std::min({planLast_, number + kFetchWindow - 1, static_cast<int>(messages_.size())});
  std::map<uint64_t, int> numbers;
  std::map<int, FetchedMessage*> slots;
  std::vector<uint64_t> uids;
  for (int k = number; k <= last; ++k) {
    std::string name;
    SaveResult before;
    if (SavedBefore(folder, mode, UniqueId(messages_[k - 1]), &name, &before)) continue;
    FetchedMessage& slot = fetched_[k];
    slot.name = name;
    slot.folder = folder;
    numbers[messages_[k - 1].uid] = k;
    slots[k] = &slot;
    uids.push_back(messages_[k - 1].uid);
  }
  if (uids.size() < 2) {
    fetched_.clear();
    return;
  }
  // One range when the window's UIDs follow each other in the mailbox.
  const bool whole = static_cast<int>(uids.size()) == last - number + 1;
  const std::string set =
      whole ? std::to_string(uids.front()) + ":" + std::to_string(uids.back()) : UidSet(uids);
  WindowSink sink(link_, numbers, slots, index - number);
  std::string status;
  link_.Command(
      "UID FETCH " + set + " (UID RFC822.SIZE BODY.PEEK[])", &status, [&](const ImapResponse& r) { sink.Ended(r); },
      [&](const std::string& before, uint64_t size) { return sink.Choose(before, size); });
  cancelledAt_ = sink.cancelledAt();
}

bool ImapMailbox::Select(const std::string& name, bool readOnly) {
  std::string status;
  // Cleared first so that an earlier mailbox's value cannot get into this one's unique ids.
  validity_ = 0;
  ImapStatus result = link_.CommandWithArguments(
      {readOnly ? "EXAMINE " : "SELECT ", name}, &status, [&](const ImapResponse& r) {
        const size_t at = r.text.find("[UIDVALIDITY ");
        // The 13 passes "[UIDVALIDITY " to the digits.
        if (at != std::string::npos) validity_ = std::strtoull(r.text.c_str() + at + 13, nullptr, 10);
      });
  if (result != ImapStatus::kOk) {
    link_.FailWith("IMAP error ", result, status);
    return false;
  }
  messages_.clear();
  sizesKnown_ = false;
  const int count = link_.exists;
  // An empty mailbox is opened successfully with no messages; the methods that need one then
  // report "No Message".
  if (count <= 0) return true;
  // The UIDs in order are the messages by number; sizes are asked for only
  // by the commands that show them.
  result = link_.Command("UID SEARCH ALL", &status, [&](const ImapResponse& r) {
    // The ids start after the 8 characters of "* SEARCH". Each such response adds to the list, so
    // an answer split over several lines is joined.
    if (!StartsWithNoCase(r.text.c_str(), "* SEARCH")) return;
    const char* at = r.text.c_str() + 8;
    for (;;) {
      char* end = nullptr;
      const unsigned long long uid = std::strtoull(at, &end, 10);
      // strtoull stops where it began when no number is left, which ends the line.
      if (end == at || messages_.size() >= kMaxMessages) break;
      messages_.push_back({uid, 0});
      at = end;
    }
  });
  if (result != ImapStatus::kOk) {
    link_.FailWith("IMAP error ", result, status);
    return false;
  }
  // SEARCH promises no order, but UIDs rise with the message numbers, so sorting makes the
  // position in the list the number less one. KnowSizes also needs this order for its binary
  // search.
  std::sort(messages_.begin(), messages_.end(),
            [](const Message& a, const Message& b) { return a.uid < b.uid; });
  return true;
}

bool ImapMailbox::KnowSizes() {
  if (sizesKnown_ || messages_.empty()) return true;
  std::string status;
  // One FETCH from the lowest to the highest UID gets all the sizes, in place of one command per
  // message.
  ImapStatus result =
      link_.Command("UID FETCH " + std::to_string(messages_.front().uid) + ":" +
                        std::to_string(messages_.back().uid) + " (UID RFC822.SIZE)",
                    &status, [&](const ImapResponse& r) {
                      uint64_t uid = 0, size = 0;
                      if (!IsFetch(r.text) || !FetchNumber(r.text, "UID", &uid) ||
                          !FetchNumber(r.text, "RFC822.SIZE", &size)) {
                        return;
                      }
                      auto it = std::lower_bound(messages_.begin(), messages_.end(), uid,
                                                 [](const Message& m, uint64_t u) { return m.uid < u; });
                      // A message outside the list, such as one that arrived after Select, is
                      // passed over. A listed message the server says nothing about keeps size 0.
                      if (it != messages_.end() && it->uid == uid) it->size = size;
                    });
  if (result != ImapStatus::kOk) {
    link_.FailWith("IMAP error ", result, status);
    return false;
  }
  // Set only after an OK, so a failed fetch is tried again at the next need.
  sizesKnown_ = true;
  return true;
}

// The validity is part of the id because a server that changes it may give the same UID to another
// message. UID 42 under validity 1700 becomes "1700.42".
std::string ImapMailbox::UniqueId(const Message& message) const {
  return std::to_string(validity_) + "." + std::to_string(message.uid);
}

// Fails with an error for an empty mailbox or a first number past the end. Other numbers, the
// zeros of a bare command among them, are settled by RangeOf.
bool ImapMailbox::Range(int n, int m, MessageRange* range) {
  const int count = static_cast<int>(messages_.size());
  if (count == 0) {
    link_.Fail("No Message");
    return false;
  }
  if (n > count) {
    link_.Fail("Over Message number");
    return false;
  }
  *range = RangeOf(count, n, m);
  return true;
}

bool ImapMailbox::Count(int* total) {
  *total = static_cast<int>(messages_.size());
  return true;
}

int ImapMailbox::Stat(char** items) {
  if (!KnowSizes()) return 0;
  uint64_t size = 0;
  for (const Message& m : messages_) size += m.size;
  // Three messages of 1000, 1500 and 2000 bytes give the single item "3 4500".
  items[0] = DuplicateArrayString((std::to_string(messages_.size()) + " " + std::to_string(size)).c_str());
  return 1;
}

int ImapMailbox::ListSizes(int n, int m, char** items) {
  MessageRange range;
  // The range is checked first, so a wrong number costs no fetch of sizes.
  if (!Range(n, m, &range) || !KnowSizes()) return 0;
  int count = 0;
  for (int i = range.first; i <= range.last; ++i) {
    items[count++] = DuplicateArrayString((std::to_string(i) + " " + std::to_string(messages_[i - 1].size)).c_str());
  }
  return count;
}

int ImapMailbox::ListUids(int n, int m, char** items) {
  MessageRange range;
  if (!Range(n, m, &range)) return 0;
  int count = 0;
  for (int i = range.first; i <= range.last; ++i) {
    items[count++] = DuplicateArrayString((std::to_string(i) + " " + UniqueId(messages_[i - 1])).c_str());
  }
  return count;
}

int ImapMailbox::ListHeaders(int n, int m, char** items) {
  MessageRange range;
  if (!Range(n, m, &range)) return 0;
  const int wanted = range.last - range.first + 1;
  std::vector<HeaderFields> fields(static_cast<size_t>(wanted));
  std::vector<bool> found(static_cast<size_t>(wanted), false);
  const uint64_t firstUid = messages_[range.first - 1].uid, lastUid = messages_[range.last - 1].uid;
  // One FETCH for the range: the UIDs between its first and last are its
  // messages alone. Each response counts for the UID it names.
  const std::string set = wanted == 1 ? std::to_string(firstUid) : std::to_string(firstUid) + ":" + std::to_string(lastUid);
  std::string status;
  ImapStatus result = link_.Command(
      "UID FETCH " + set + (wanted == 1 ? " (" : " (UID ") + "BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE)])", &status,
      [&](const ImapResponse& r) {
        uint64_t uid = 0;
        ImapToken item;
        if (!IsFetch(r.text) || !FetchNumber(r.text, "UID", &uid) || uid < firstUid || uid > lastUid ||
            !FetchItem(r.text, "BODY[HEADER.FIELDS", &item, true)) {
          return;
        }
        auto it = std::lower_bound(messages_.begin() + (range.first - 1), messages_.begin() + range.last, uid,
                                   [](const Message& message, uint64_t u) { return message.uid < u; });
        if (it == messages_.begin() + range.last || it->uid != uid) return;
        const size_t at = static_cast<size_t>(it - (messages_.begin() + (range.first - 1)));
        if (found[at]) return;
        std::string header;
        if (item.kind == ImapToken::kLiteral && item.literal < r.literals.size()) {
          header = r.literals[item.literal];
        } else if (item.kind == ImapToken::kString) {
          header = item.text;
        } else {
          return;
        }
        found[at] = true;
        for (size_t from = 0; from < header.size();) {
          size_t lineEnd = header.find('\n', from);
          if (lineEnd == std::string::npos) lineEnd = header.size();
          std::string line = header.substr(from, lineEnd - from);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          fields[at].Take(line.c_str());
          from = lineEnd + 1;
        }
      });
  int count = 0;
  for (int i = 0; i < wanted; ++i) {
    // A broken connection ends the listing at the first message it lost.
    if (result == ImapStatus::kBroken && !found[static_cast<size_t>(i)]) break;
    // A message gone meanwhile keeps its place, empty.
    items[count++] = found[static_cast<size_t>(i)] ? DuplicateArrayString(fields[static_cast<size_t>(i)].Item().c_str()) : nullptr;
  }
  return count;
}

SaveResult ImapMailbox::Save(int number, const char* folder, std::string* path, int index, bool durable) {
  const int mode = TakeFolderMode(&folder);
  if (number < 1 || static_cast<size_t>(number) > messages_.size()) {
    link_.Fail("Over Message number");
    return kSaveFailed;
  }
  const Message& message = messages_[number - 1];
  // Without UIDVALIDITY an id names no message for sure: a file of an
  // earlier mailbox would count as this one.
  if (mode != 0 && validity_ == 0) {
    link_.Fail("IMAP error ", "no UIDVALIDITY for unique-id names");
    return kSaveFailed;
  }
  if (number == cancelledAt_) return CancelHere();
  // A message of the window comes before the folder is looked at: its own
  // file is there already.
  SaveResult handed;
  if (HandOut(number, durable, path, &handed)) return handed;
  std::string name;
  SaveResult before;
  if (SavedBefore(folder, mode, UniqueId(message), &name, &before)) {
    *path = name;
    return before;
  }
  if (fetched_.empty() && cancelledAt_ == 0 && planLast_ > number) {
    FetchAhead(number, folder, mode, index);
    if (number == cancelledAt_) return CancelHere();
    if (HandOut(number, durable, path, &handed)) return handed;
  }
  FileSink sink(link_, name, folder, index, message.uid);
  std::string status;
  ImapStatus result = link_.Command(
      "UID FETCH " + std::to_string(message.uid) + " (BODY.PEEK[])", &status,
      [&](const ImapResponse& r) { sink.Ended(r); },
      [&](const std::string& before, uint64_t size) { return sink.Choose(before, size); });
  if (sink.file() == nullptr) {
    if (sink.cancelled() || result != ImapStatus::kOk) {
      link_.FailWith("IMAP error ", result, status);
    } else {
      link_.Fail("IMAP error ", "no such message");
    }
    return kSaveFailed;
  }
  // A body whose response broke off before it ended was never named.
  const bool broken = !sink.saved() || result == ImapStatus::kBroken;
  // A server that said why it went (BYE) is quoted.
  return sink.file()->Finish(link_, broken, sink.cancelled(), durable, "IMAP error ", path,
                             link_.bye.empty() ? "no data" : link_.bye.c_str());
}

int ImapMailbox::Delete(const std::vector<int>& numbers) {
  std::vector<uint64_t> uids;
  for (int number : numbers) {
    if (number >= 1 && static_cast<size_t>(number) <= messages_.size()) uids.push_back(messages_[number - 1].uid);
  }
  if (uids.empty()) return 0;
  const std::string set = UidSet(uids);
  std::string status;
  ImapStatus result = link_.Command("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", &status);
  if (result != ImapStatus::kOk) {
    link_.FailWith("IMAP error ", result, status);
    return 0;
  }
  if (!link_.Has("UIDPLUS")) return static_cast<int>(uids.size());
  const int before = link_.expunged;
  result = link_.Command("UID EXPUNGE " + set, &status);
  if (result != ImapStatus::kOk) {
    link_.FailWith("IMAP error ", result, status);
    return 0;
  }
  // EXPUNGE lines may tell of others' removals too: no more than the UIDs
  // asked for count.
  return std::min(link_.expunged - before, static_cast<int>(uids.size()));
}

void ImapMailbox::DeleteMessages(int n, int m) {
  std::vector<int> numbers;
  for (int i = n; i <= m && static_cast<size_t>(i) <= messages_.size(); ++i) numbers.push_back(i);
  link_.ReportDeleted(Delete(numbers));
}

// Compares whole ids, validity included. An id noted before the validity changed matches nothing
// and gives an error, not another message.
int ImapMailbox::NumberOf(const std::string& id) {
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (UniqueId(messages_[i]) == id) return static_cast<int>(i) + 1;
  }
  link_.Fail(messages_.empty() ? "No Message" : "Over Message number");
  return 0;
}

void ImapMailbox::DeleteByUid(const std::string& id) {
  const int number = NumberOf(id);
  if (number != 0) link_.ReportDeleted(Delete({number}));
}

int ImapMailbox::SaveByUid(const std::string& id, const char* folder, char** items) {
  const int number = NumberOf(id);
  if (number == 0) return 0;
  std::string path;
  if (Save(number, folder, &path, 1, false) == kSaveFailed) return 0;
  items[0] = DuplicateArrayString(path.c_str());
  return 1;
}

int ImapMailbox::Idle(int known, int seconds, char** items) {
  const std::string none;
  if (link_.exists == known) {
    if (!link_.Has("IDLE")) {
      link_.Fail("IMAP error ", "the server has no IDLE");
      return 0;
    }
    const std::string tag = link_.NextTag();
    link_.SendLine(tag + " IDLE");
    // The whole wait is the seconds asked for and one time-out: news that
    // is no news (a "* OK" every moment) does not make it longer.
    const uint32_t idleMs = static_cast<uint32_t>(seconds) * 1000;
    link_.StartClock(idleMs);
    const uint32_t begin = platform::TickCount();
    ImapResponse r;
    bool idling = false, givenUp = false;
    const int32_t waitMs = link_.socket->timeoutMs;
    for (;;) {
      if (idling) {
        const uint32_t spent = platform::TickCount() - begin;
        if (spent >= idleMs) {
          givenUp = true;
          break;
        }
        link_.socket->timeoutMs = static_cast<int32_t>(idleMs - spent);
      }
      const bool read = link_.ReadResponse(&r);
      link_.socket->timeoutMs = waitMs;
      if (!read) {
        // Quiet for the whole wait: nothing new, and the connection is
        // given up rather than renewed in place.
        if (idling && link_.socket->abortState == 1) break;
        link_.Fail("IMAP error ", link_.bye.empty() ? "no data" : link_.bye.c_str());
        return 0;
      }
      if (r.continuation()) {
        idling = true;
        continue;
      }
      if (r.untagged()) {
        link_.Notice(r);
        if (link_.exists != known) {
          link_.SendLine("DONE");
          idling = false;
          // The tagged end of the IDLE follows DONE, in a command's time.
          link_.StartClock();
          while (link_.ReadResponse(&r)) {
            if (r.untagged()) link_.Notice(r);
            if (r.text.compare(0, tag.size() + 1, tag + " ") == 0) break;
          }
          break;
        }
        continue;
      }
      if (r.text.compare(0, tag.size() + 1, tag + " ") == 0) {
        link_.Fail("IMAP error ", r.text.substr(tag.size() + 1).c_str());
        return 0;
      }
    }
    if (givenUp || link_.broken || link_.socket->abortState != 0) {
      link_.broken = true;
      link_.socket->Close();
    }
  }
  items[0] = DuplicateArrayString(std::to_string(link_.exists).c_str());
  return 1;
}

int ListFolders(ImapLink& link, char** items) {
  int count = 0;
  std::string status;
  ImapStatus result = link.Command("LIST \"\" \"*\"", &status, [&](const ImapResponse& r) {
    // Reading starts behind "* ". A typical line is: * LIST (\HasNoChildren) "/" "Work", where the
    // last value is the name.
    ImapTokens tokens(r.text, 2);
    ImapToken word = tokens.Next();
    if (word.kind != ImapToken::kAtom || !EqualsNoCase(word.text.c_str(), "LIST") || count >= kMaxItems) return;
    tokens.SkipValue(tokens.Next());  // the attributes
    tokens.Next();                    // the hierarchy delimiter
    ImapToken name = tokens.Next();
    std::string text;
    // A server may send the name as an atom, a quoted string or a literal. For a literal the token
    // holds only its index, and the bytes are in the response.
    if (name.kind == ImapToken::kLiteral && name.literal < r.literals.size()) {
      text = r.literals[name.literal];
    } else if (name.kind == ImapToken::kAtom || name.kind == ImapToken::kString) {
      text = name.text;
    } else {
      return;
    }
    items[count++] = DuplicateArrayString(MailboxNameToHost(text).c_str());
  });
  // Names received before a failure stay in items and are counted, with the error text set beside
  // them.
  if (result != ImapStatus::kOk) link.FailWith("IMAP error ", result, status);
  return count;
}
