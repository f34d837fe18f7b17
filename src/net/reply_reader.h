// One server reply read line by line within a bound, so that a server that
// sends continuation lines without stop, or one line without end, cannot
// hold the caller for ever (every line restarts the engine's wait) nor fill
// its memory: at most so many lines and bytes, and ten times the time-out
// in all (net::StartReplyClock), counted from the first NextLine. SMTP,
// POP3 and FTP read their replies through it.
#pragma once

#include <cstddef>
#include <string>

#include "net/vsocket.h"

// A reply of more lines or more bytes than this has no end in sight.
constexpr int kMaxReplyLines = 1000;
constexpr size_t kMaxReplyBytes = 1 << 20;
// NextLine's code once the reply went past its bound.
constexpr int kReplyTooLong = -4;
// The error text where the server closed the connection instead of
// replying.
constexpr char kClosedByServer[] = "connection closed by the server";
// True for a read's code that says the server closed the connection (-3),
// not that a wait ran out or this side closed it.
inline bool ClosedByServer(int code) { return code == -3; }

class ReplyReader {
 public:
  // One reader for each reply; a listing longer than a command reply may
  // pass its own bound.
  // With clock, the reply's time is that clock's (a command of several
  // replies shares one).
  explicit ReplyReader(VSocket* socket, int maxLines = kMaxReplyLines, size_t maxBytes = kMaxReplyBytes,
                       const net::ReplyClock* clock = nullptr);

  // The reply's next line into buffer, as VSocket::ReadString gives it (cut
  // to size - 1), with its code. Once the reply goes past its bound the code
  // is kReplyTooLong and buffer holds the reply's first line (cut to size -
  // 1): the rest of the reply is never read, so the connection is out of
  // step and is closed (later reads get -1, as after Close). Once the
  // reply's time is up the code is -2, as for a wait that timed out.
  int NextLine(char* buffer, int size);
  // The reply's first line as read (empty until a line came).
  const std::string& firstLine() const { return first_; }

 private:
  VSocket* socket_;
  int linesLeft_;
  size_t bytesLeft_;
  std::string first_;
  bool begun_ = false;
  bool timed_ = false;
  net::ReplyClock clock_{};
  const net::ReplyClock* shared_;
};
