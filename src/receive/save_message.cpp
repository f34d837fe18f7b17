// One message from RETR into a saved-mail file: the bytes as the server sent
// them, dot-stuffing kept, up to the CR LF "." CR LF that ends the transfer.
#include <cstring>
#include <string>

#include "foundation/text_files.h"
#include "net/trace.h"
#include "net/vsocket.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "receive/handlers.h"
#include "receive/saved_file.h"

namespace {

const char kEnd[] = "\r\n.\r\n";
constexpr int kEndLength = 5;

// Passes the bytes of a transfer on to the file, always holding back the
// last five seen so far, so the end sequence is recognised however the
// receives split it and is never written.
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

  // Takes the bytes of one receive up to the first end sequence; returns
  // how many bytes came after it (0 when none did, or it has not come yet).
  int Take(const char* data, int length) {
    if (complete_) return length;
    const int end = FindEnd(data, length);
    if (end >= 0) {
      // The bytes before the end sequence go out; it and what follows not.
      int fromHeld = end < heldLength_ ? end : heldLength_;
      Write(held_, fromHeld);
      if (end > fromHeld) Write(data, end - fromHeld);
      complete_ = true;
      return heldLength_ + length - (end + kEndLength);
    }
    if (heldLength_ + length <= kEndLength) {
      std::memcpy(held_ + heldLength_, data, static_cast<size_t>(length));
      heldLength_ += length;
      return 0;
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
    return 0;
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
    file_->Write(bytes + skip, static_cast<size_t>(length - skip));
  }

  SavedFile* file_;
  char held_[kEndLength];
  int heldLength_;
  int unwritten_;
  bool complete_ = false;
};

// The unique id of a UIDL reply "+OK n id"; empty when it has none.
std::string UidOf(const char* reply) {
  if (std::strlen(reply) <= 5) return std::string();
  const char* blank = host::FindChar(reply + 5, ' ');
  return blank != nullptr ? std::string(blank + 1) : std::string();
}

}  // namespace

SaveResult SaveMessage(Pop3Link& link, int number, const char* folder, std::string* path, int index,
                       bool durable) {
  const int mode = TakeFolderMode(&folder);
  char reply[kLineReplyArea];
  std::string name;
  if (mode != 0) {
    if (!link.Ask("UIDL " + std::to_string(number), reply, sizeof reply)) {
      link.Fail("POP3 error ", reply);
      return kSaveFailed;
    }
    SaveResult before;
    if (SavedBefore(folder, mode, UidOf(reply), &name, &before)) {
      *path = name;
      return before;
    }
  }
  link.Send("RETR " + std::to_string(number));
  if (!link.Read(reply, sizeof reply)) {
    link.Fail("POP3 error ", "no data");
    return kSaveFailed;
  }
  if (reply[0] != '+') {
    link.Fail("POP3 error ", reply);
    return kSaveFailed;
  }
  SavedFile file(name, folder, &link.names);
  HeldBack transfer(&file);
  int32_t received = 0;
  // The message itself: traced by its first lines.
  net::TraceBody body;
  bool broken = false;
  bool cancelled = false;
  bool outOfStep = false;
  while (!transfer.complete()) {
    int length = 0;
    int status = 0;
    char* block = link.socket->Read(&length, &status, 0);
    if (block == nullptr) {
      broken = true;
      break;
    }
    received += length;
    if (!link.Progress(index, received)) {
      cancelled = true;
      link.socket->Free(block);
      break;
    }
    // Bytes after the end are the server's next answer, sent before it was
    // asked: the conversation is out of step.
    if (transfer.Take(block, length) > 0) outOfStep = true;
    link.socket->Free(block);
  }
  SaveResult result = file.Finish(link, broken, cancelled, durable, "POP3 error ", path);
  if (result == kSaved && outOfStep) {
    // The message is whole and stays saved; nothing more may be asked of
    // this connection, least of all a DELE.
    link.socket->Close();
    link.Fail("POP3 error ", "no data");
    return kSavedOutOfStep;
  }
  return result;
}
