// The answer to one RETR into a saved-mail file: the message as the server
// holds it, with the dot-stuffing undone and its last line end kept, up to
// the "." line that ends the transfer. The bytes are looked at where the
// socket received them, and those after the end are left for the next
// answer.
#include <cstring>
#include <string>

#include "net/trace.h"
#include "net/vsocket.h"
#include "receive/handlers.h"
#include "receive/saved_file.h"

namespace {

// Passes the lines of a transfer on to the file (none: dropped), with the
// dot a line begins with taken off, until the line that is a single dot.
// The state carries over between receives, so the end line and a stuffed
// dot are recognised however the receives split them.
class Unstuffer {
 public:
  explicit Unstuffer(SavedFile* file) : file_(file) {}
  bool complete() const { return state_ == kDone; }
  // The message's own bytes passed on so far.
  int64_t stored() const { return stored_; }

  // Takes the bytes of one receive up to and with the end line; returns
  // how many of them belong to the message (all of them while the end has
  // not come).
  int Take(const char* data, int length) {
    int i = 0, run = 0;  // data[run, i) is still to be written
    while (i < length && state_ != kDone) {
      const char c = data[i];
      switch (state_) {
        case kLine: {
          const void* cr = std::memchr(data + i, '\r', static_cast<size_t>(length - i));
          if (cr == nullptr) {
            i = length;
          } else {
            i = static_cast<int>(static_cast<const char*>(cr) - data) + 1;
            state_ = kCr;
          }
          break;
        }
        case kCr:
          // The line (the reply line, at first) ends at CR LF only.
          if (c == '\n') state_ = kLineStart;
          else if (c != '\r') state_ = kLine;
          ++i;
          break;
        case kLineStart:
          if (c == '.') {
            Write(data + run, i - run);
            run = ++i;  // the stuffed dot is not the message's
            state_ = kDot;
          } else {
            state_ = kLine;
          }
          break;
        case kDot:
          if (c == '\r') {
            // Perhaps the end line: its CR waits for the byte after it.
            Write(data + run, i - run);
            run = ++i;
            state_ = kDotCr;
          } else {
            state_ = kLine;
          }
          break;
        case kDotCr:
          if (c == '\n') {
            state_ = kDone;
            return i + 1;
          }
          Write("\r", 1);
          state_ = kCr;
          break;
        case kDone:
          break;
      }
    }
    Write(data + run, i - run);
    return i;
  }

 private:
  enum State { kLine, kCr, kLineStart, kDot, kDotCr, kDone };

  void Write(const char* bytes, int length) {
    if (length <= 0) return;
    stored_ += length;
    if (file_ != nullptr) file_->Write(bytes, static_cast<size_t>(length));
  }

  SavedFile* file_;
  // The reply line's own CR LF has been read: the message starts a line.
  State state_ = kLineStart;
  int64_t stored_ = 0;
};

// Moves one message from the socket into transfer: false when the bytes
// stopped before its end, or (*cancelled) the callback asked to stop.
bool Transfer(Pop3Link& link, Unstuffer* transfer, int index, bool* cancelled, MessageTaken* taken) {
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

bool SizeAgrees(int64_t announced, int64_t stored) {
  // Some servers count a message that lacks a last line end without the
  // CR LF they add before the end line.
  return stored == announced || stored == announced + 2;
}

SaveResult ReceiveMessage(Pop3Link& link, const std::string& name, const char* folder, std::string* path,
                          int index, bool durable, bool answersFollow, int64_t expected, MessageTaken* taken) {
  SavedFile file(name, folder, &link.names);
  Unstuffer transfer(&file);
  bool cancelled = false;
  const bool broken = !Transfer(link, &transfer, index, &cancelled, taken) && !cancelled;
  taken->stored = transfer.stored();
  // A body of another size is not this answer's message: a glued or
  // shifted answer.
  const bool otherSize = !broken && !cancelled && expected >= 0 && !SizeAgrees(expected, taken->stored);
  SaveResult result = file.Finish(link, broken || otherSize, cancelled, durable, "POP3 error ", path);
  if (otherSize) {
    link.socket->Close();
    link.Fail("POP3 error ", "answer out of step");
    return kFailedOutOfStep;
  }
  if (result == kSaved && OutOfStep(link, answersFollow)) {
    // The message is whole and stays saved; nothing more may be asked of
    // this connection, least of all a DELE.
    link.socket->Close();
    link.Fail("POP3 error ", "answer out of step");
    return kSavedOutOfStep;
  }
  return result;
}

bool SkipMessage(Pop3Link& link, bool answersFollow, int64_t expected) {
  Unstuffer transfer(nullptr);
  bool cancelled = false;
  MessageTaken taken;
  if (!Transfer(link, &transfer, 0, &cancelled, &taken)) return false;
  const bool inStep = (expected < 0 || SizeAgrees(expected, transfer.stored())) && !OutOfStep(link, answersFollow);
  if (!inStep) link.socket->Close();
  return inStep;
}
