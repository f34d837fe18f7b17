/*
 * Charges each line that net::ReadLineWithin gives with code 0 against a line and a byte budget,
 * and once either is passed closes the socket and returns the saved first line.
 */
#include "net/reply_reader.h"

#include <algorithm>
#include <cstring>

#include "net/vsocket.h"

namespace {

// Enough of a first line for any error text made of it.
constexpr size_t kFirstLineKept = 4095;

}  // namespace

ReplyReader::ReplyReader(VSocket* socket, int maxLines, size_t maxBytes, const net::ReplyClock* clock)
    : socket_(socket), linesLeft_(maxLines), bytesLeft_(maxBytes), shared_(clock) {}

int ReplyReader::NextLine(char* buffer, int size) {
  int code;
  size_t used = 0;
  if (!timed_) {
    clock_ = net::StartReplyClock(*socket_);
    timed_ = true;
  }
  if (linesLeft_ <= 0) {
    code = kReplyTooLong;
  } else {
    code = net::ReadLineWithin(*socket_, buffer, size, bytesLeft_, &used, shared_ != nullptr ? shared_ : &clock_);
  }
  if (code == 0) {
    --linesLeft_;
    // With 10 bytes left, a line that used 12 becomes kReplyTooLong and leaves 0, as the unsigned
    // subtraction would wrap.
    if (used > bytesLeft_) code = kReplyTooLong;
    bytesLeft_ = used > bytesLeft_ ? 0 : bytesLeft_ - used;
  }
  // An overlong first line is saved too, so the copy below has its text.
  if (!begun_ && (code == 0 || code == kReplyTooLong)) {
    first_.assign(buffer, std::min(std::strlen(buffer), kFirstLineKept));
    begun_ = true;
  }
  if (code != kReplyTooLong) return code;
  socket_->Close();
  if (size > 0) {
    size_t n = std::min(first_.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, first_.data(), n);
    buffer[n] = '\0';
  }
  return kReplyTooLong;
}
