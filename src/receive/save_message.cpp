// One message from RETR into a saved-mail file: the bytes as the server sent
// them, dot-stuffing kept, up to the CR LF "." CR LF that ends the transfer.
#include <cstring>
#include <memory>
#include <string>

#include "foundation/text_files.h"
#include "net/trace.h"
#include "net/vsocket.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "receive/handlers.h"
#include "receive/uid_names.h"

namespace {

// Longest path a saved file may have.
constexpr size_t kMaxSavedPath = 511;

const char kEnd[] = "\r\n.\r\n";
constexpr int kEndLength = 5;

// Bytes gathered before a write to the file: a message of any size passes
// through this much memory, in few writes.
constexpr int kWriteBuffer = 64 * 1024;

// Passes the bytes of a transfer on to the file, always holding back the
// last five seen so far, so the end sequence is recognised however the
// receives split it and is never written.
class HeldBack {
 public:
  explicit HeldBack(platform::FileHandle file) : file_(file), buffer_(new char[kWriteBuffer]) {
    // The line end of the RETR reply counts as seen, so that an empty
    // message (just "." CR LF) ends too; it is never written.
    std::memcpy(held_, "\r\n", 2);
    heldLength_ = 2;
    unwritten_ = 2;
  }
  // False once a write failed (the bytes are still taken).
  bool ok() const { return ok_; }
  // Writes what is gathered; false once a write failed.
  bool Flush() {
    if (buffered_ > 0 && file_ != platform::kInvalidFile && ok_) {
      ok_ = platform::WriteFile(file_, buffer_.get(), static_cast<unsigned long>(buffered_));
    }
    buffered_ = 0;
    return ok_;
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
    bytes += skip;
    length -= skip;
    if (length == 0 || file_ == platform::kInvalidFile || !ok_) return;
    if (buffered_ + length > kWriteBuffer) Flush();
    if (length >= kWriteBuffer) {
      if (ok_ && !platform::WriteFile(file_, bytes, static_cast<unsigned long>(length))) ok_ = false;
      return;
    }
    std::memcpy(buffer_.get() + buffered_, bytes, static_cast<size_t>(length));
    buffered_ += length;
  }

  platform::FileHandle file_;
  char held_[kEndLength];
  int heldLength_;
  int unwritten_;
  std::unique_ptr<char[]> buffer_;
  int buffered_ = 0;
  bool ok_ = true;
  bool complete_ = false;
};

// A file that did not exist before, so no old tail survives and nothing
// but a plain file of this folder is written.
platform::FileHandle CreateNew(const std::string& path) {
  if (path.empty() || path.size() > kMaxSavedPath) return platform::kInvalidFile;
  return platform::CreateNewFile(path.c_str(), true);
}

// A new time-stamped file in folder; another name when one made at the same
// moment took ours.
platform::FileHandle CreateUniqueFile(const char* folder, UniqueNameHint* hint, std::string* name) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    char made[kMaxSavedPath + 1];
    MakeUniqueFileName(folder, made, sizeof made, hint);
    *name = made;
    platform::FileHandle file = CreateNew(*name);
    if (file != platform::kInvalidFile) return file;
    const int kind = platform::NameKind(made);
    if (kind == -1 || kind == 0) return file;
  }
  return platform::kInvalidFile;
}

// The unique id of a UIDL reply "+OK n id"; empty when it has none.
std::string UidOf(const char* reply) {
  if (std::strlen(reply) <= 5) return std::string();
  const char* blank = host::FindChar(reply + 5, ' ');
  return blank != nullptr ? std::string(blank + 1) : std::string();
}

}  // namespace

SaveResult SaveMessage(Pop3Link& link, int number, const char* folder, std::string* path, int index,
                       bool durable) {
  int mode = 0;
  if (*folder == '>') {
    mode = 1;
    ++folder;
  }
  if (*folder == '<') {
    mode = 2;
    ++folder;
  }
  char reply[kLineReplyArea];
  std::string name;
  if (mode != 0) {
    if (!link.Ask("UIDL " + std::to_string(number), reply, sizeof reply)) {
      link.Fail("POP3 error ", reply);
      return kSaveFailed;
    }
    // An empty id would name the folder itself: such a message is saved
    // under a time-stamped name instead.
    std::string id = UidOf(reply);
    if (!id.empty()) {
      name = folder + UidToFileName(id);
      // Only a plain file of this very name was saved before: a link
      // planted under it is not, and making the file then fails.
      if (platform::NameKind(name.c_str()) == 1) {
        *path = name;
        return mode == 1 ? kSaved : kKeptBefore;
      }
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
  platform::FileHandle file = name.empty() ? CreateUniqueFile(folder, &link.names, &name) : CreateNew(name);
  const bool opened = file != platform::kInvalidFile;
  HeldBack transfer(file);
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
    if (link.callback != 0 && !link.cancelled()) {
      received += length;
      if (reinterpret_cast<ProgressCallback>(link.callback)(index, received) != 0) {
        link.callback = kCancelled;
        cancelled = true;
        link.socket->Free(block);
        break;
      }
    }
    // Bytes after the end are the server's next answer, sent before it was
    // asked: the conversation is out of step.
    if (transfer.Take(block, length) > 0) outOfStep = true;
    link.socket->Free(block);
  }
  bool written = (broken || cancelled) ? transfer.ok() : transfer.Flush();
  if (opened && written && !broken && !cancelled && durable) written = platform::FlushFile(file);
  if (opened) platform::CloseFile(file);
  if (opened && (!written || broken || cancelled)) platform::RemoveFile(name.c_str());
  if (cancelled) {
    link.Fail("canceled");
  } else if (!opened) {
    link.Fail("file can't create");
  } else if (!written) {
    link.Fail("file can't write");
  } else if (broken) {
    link.Fail("POP3 error ", "no data");
  } else if (outOfStep) {
    // The message is whole and stays saved; nothing more may be asked of
    // this connection, least of all a DELE.
    *path = name;
    link.socket->Close();
    link.Fail("POP3 error ", "no data");
    return kSavedOutOfStep;
  } else {
    *path = name;
    return kSaved;
  }
  return kSaveFailed;
}
