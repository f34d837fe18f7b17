// The answer to one RETR into a saved-mail file: the bytes as the server
// sent them, dot-stuffing kept, up to the CR LF "." CR LF that ends the
// transfer. The bytes are looked at where the socket received them, and
// those after the end are left for the next answer.
#include <cstring>
#include <string>

#include "net/trace.h"
#include "net/vsocket.h"
#include "receive/handlers.h"
#include "receive/saved_file.h"

namespace {

const char kEnd[] = "\r\n.\r\n";
constexpr int kEndLength = 5;

// Passes the bytes of a transfer on to the file (none: dropped), always
// holding back the last five seen so far, so the end sequence is
// recognised however the receives split it and is never written.
class HeldBack {
 public:
  explicit HeldBack(SavedFile* file) : file_(file) {
    // The line end of the RETR reply counts as seen, so that an empty
    // message (just "." CR LF) ends too; it is never written.
    std::memcpy(held_, "\r\n", 2);
    heldLength_ = 2;
    unwritten_ = 2;
  }
  bool complete() const { return complete_; }

  // Takes the bytes of one receive up to and with the first end sequence;
  // returns how many of them belong to the message (all of them while the
  // end has not come).
  int Take(const char* data, int length) {
    if (complete_) return 0;
    const int end = FindEnd(data, length);
    if (end >= 0) {
      // The bytes before the end sequence go out; it and what follows not.
      int fromHeld = end < heldLength_ ? end : heldLength_;
      Write(held_, fromHeld);
      if (end > fromHeld) Write(data, end - fromHeld);
      complete_ = true;
      return end + kEndLength - heldLength_;
    }
    if (heldLength_ + length <= kEndLength) {
      std::memcpy(held_ + heldLength_, data, static_cast<size_t>(length));
      heldLength_ += length;
      return length;
    }
    // Everything but the last five bytes of held + data goes out.
    int out = heldLength_ + length - kEndLength;
    int fromHeld = out < heldLength_ ? out : heldLength_;
    Write(held_, fromHeld);
    if (out > fromHeld) Write(data, out - fromHeld);
    char next[kEndLength];
    int keptOfHeld = heldLength_ - fromHeld;
    std::memcpy(next, held_ + fromHeld, static_cast<size_t>(keptOfHeld));
    std::memcpy(next + keptOfHeld, data + (length - (kEndLength - keptOfHeld)),
                static_cast<size_t>(kEndLength - keptOfHeld));
    std::memcpy(held_, next, kEndLength);
    heldLength_ = kEndLength;
    return length;
  }

 private:
  // Where the first end sequence starts in held + data, or -1.
  int FindEnd(const char* data, int length) const {
    const int total = heldLength_ + length;
    auto at = [&](int i) { return i < heldLength_ ? held_[i] : data[i - heldLength_]; };
    // Starts inside the held bytes: a few to look at one by one.
    for (int i = 0; i < heldLength_ && i + kEndLength <= total; ++i) {
      int k = 0;
      while (k < kEndLength && at(i + k) == kEnd[k]) ++k;
      if (k == kEndLength) return i;
    }
    for (const char* p = data; p + kEndLength <= data + length; ++p) {
      p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(data + length - p)));
      if (p == nullptr || p + kEndLength > data + length) break;
      if (std::memcmp(p, kEnd, kEndLength) == 0) return heldLength_ + static_cast<int>(p - data);
    }
    return -1;
  }

  void Write(const char* bytes, int length) {
    int skip = unwritten_ < length ? unwritten_ : length;
    unwritten_ -= skip;
    if (file_ != nullptr) file_->Write(bytes + skip, static_cast<size_t>(length - skip));
  }

  SavedFile* file_;
  char held_[kEndLength];
  int heldLength_;
  int unwritten_;
  bool complete_ = false;
};

// Moves one message from the socket into transfer: false when the bytes
// stopped before its end, or (*cancelled) the callback asked to stop.
bool Transfer(Pop3Link& link, HeldBack* transfer, int index, bool* cancelled, MessageTaken* taken) {
  // The message itself: traced by its first lines.
  net::TraceBody body;
  int32_t received = 0;
  while (!transfer->complete()) {
    const char* data = nullptr;
    int length = 0;
    if (net::ReceivedBytes(*link.socket, &data, &length) != 0) return false;
    const int used = transfer->Take(data, length);
    net::ConsumeReceived(*link.socket, used);
    received += used;
    taken->bytes += used;
    if (index > 0 && !link.Progress(index, received)) {
      *cancelled = true;
      return false;
    }
  }
  taken->whole = true;
  return true;
}

// Bytes after the end that no request asked for: the server answered
// before it was asked, and the conversation is out of step.
bool OutOfStep(Pop3Link& link, bool answersFollow) {
  return !answersFollow && link.socket->received.GetLength() > link.socket->readPos;
}

}  // namespace

SaveResult ReceiveMessage(Pop3Link& link, const std::string& name, const char* folder, std::string* path,
                          int index, bool durable, bool answersFollow, MessageTaken* taken) {
  SavedFile file(name, folder, &link.names);
  HeldBack transfer(&file);
  bool cancelled = false;
  const bool broken = !Transfer(link, &transfer, index, &cancelled, taken) && !cancelled;
  SaveResult result = file.Finish(link, broken, cancelled, durable, "POP3 error ", path);
  if (result == kSaved && OutOfStep(link, answersFollow)) {
    // The message is whole and stays saved; nothing more may be asked of
    // this connection, least of all a DELE.
    link.socket->Close();
    link.Fail("POP3 error ", "no data");
    return kSavedOutOfStep;
  }
  return result;
}

bool SkipMessage(Pop3Link& link, bool answersFollow) {
  HeldBack transfer(nullptr);
  bool cancelled = false;
  MessageTaken taken;
  if (!Transfer(link, &transfer, 0, &cancelled, &taken)) return false;
  if (!OutOfStep(link, answersFollow)) return true;
  link.socket->Close();
  return false;
}
