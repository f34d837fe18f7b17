// VSocket: lines and blocks in and out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/reply_reader.h"
#include "net/trace.h"
#include "net/transport.h"
#include "net/vsocket.h"

namespace {

// Receives are made in chunks of this size at most.
constexpr long kReceiveChunk = 16383;
// Consumed bytes are dropped from the front of received only beyond this.
constexpr int kCompactThreshold = 4096;
// How long a wait for bytes looks at the queue before it starts its timer.
constexpr uint32_t kQuickLookMs = 50;
// A body read in place is received in pieces of up to this size: few
// system calls for a large message, and the buffer stays this big at most.
constexpr int kBodyReceive = 256 * 1024;

}  // namespace

char* VSocket::TakeLine() {
  char* data = received.GetBuffer();
  int length = received.GetLength();
  if (data == nullptr || readPos >= length) return nullptr;
  // The terminator is LF, or CR LF; a CR alone is content, and a final CR
  // waits for the byte after it.
  char* lf = static_cast<char*>(std::memchr(data + readPos, '\n', static_cast<size_t>(length - readPos)));
  if (lf == nullptr) return nullptr;
  int end = static_cast<int>(lf - data);
  int terminator = 1;
  if (end > readPos && data[end - 1] == '\r') {
    --end;
    terminator = 2;
  }
  data[end] = '\0';
  char* line = data + readPos;
  readPos = end + terminator;
  if (readPos >= length) {
    // The line stays readable in the storage until the next append.
    received.Clear();
    readPos = 0;
  }
  return line;
}

namespace {

void DeliverLine(const char* line, char* buffer, int size) {
  size_t n = 0;
  size_t limit = size > 1 ? static_cast<size_t>(size - 1) : 0;
  while (n < limit && line[n] != '\0') ++n;
  std::memcpy(buffer, line, n);
  buffer[n] = '\0';
}

// Pumps until a read event has added bytes to received; 0, or -3 when the
// peer closed, -2 when the wait was aborted (also by an earlier time-out).
// The time-out timer is started only when the first look at the queue (at
// most kQuickLookMs) brought nothing, with the time already spent taken off
// its period: a reply that comes at once costs no timer calls, and the wait
// still ends timeoutMs after it began. With a clock the wait also ends when
// the reply's time is up, as a time-out does (the abort is sticky).
int WaitForBytes(VSocket& s, const net::ReplyClock* clock = nullptr) {
  const int start = s.received.GetLength();
  uint32_t limit = static_cast<uint32_t>(s.timeoutMs);
  const uint32_t begin = platform::TickCount();
  if (clock != nullptr && s.abortState == 0) {
    const uint32_t spent = begin - clock->begin;
    if (spent >= clock->limitMs) {
      s.abortState = 1;
      return -2;
    }
    limit = std::min(limit, clock->limitMs - spent);
  }
  bool timing = false;
  int code = 0;
  for (;;) {
    if (s.abortState == -3) {
      code = -3;
      break;
    }
    if (s.abortState != 0) {
      code = -2;
      break;
    }
    if (timing) {
      platform::PumpNetMessages();  // as PumpOnce
    } else {
      uint32_t spent = platform::TickCount() - begin;
      if (spent >= kQuickLookMs || spent >= limit) {
        platform::StartNetTimer(s.window, limit - std::min(spent, limit));
        timing = true;
        platform::PumpNetMessages();
      } else {
        platform::PumpNetMessages(std::min(kQuickLookMs - spent, limit - spent));
      }
    }
    if (s.received.GetLength() > start) break;
  }
  if (timing) platform::StopNetTimer(s.window);
  return code;
}

}  // namespace

int VSocket::WriteString(char* bytes, int length) {
  // Traced before the closed check, so a secret marked for this write is
  // never left for another.
  net::TraceSent(bytes, length > 0 ? static_cast<size_t>(length) : 0);
  if (closed) return -1;
  // A connection that asked for TLS and has no session carries nothing
  // more: whatever went wrong, the next command would go in the clear.
  if (!net::MayWriteCommand(*this)) {
    Close();
    return platform::kErrConnectionAborted;
  }
  int sent = 0;
  while (sent < length) {
    long n = net::TransportSend(sock, bytes + sent, length - sent);
    if (n <= 0) break;
    sent += static_cast<int>(n);
  }
  if (sent >= length) return 0;
  lastError = platform::LastNetError();
  if (lastError != platform::kErrWouldBlock) return lastError;
  sendPending.Add(bytes + sent, length - sent);
  platform::StartNetTimer(window, static_cast<unsigned>(timeoutMs));
  while (sendPending.GetLength() > 0 && abortState == 0) PumpOnce();
  platform::StopNetTimer(window);
  if (sendPending.GetLength() > 0) return -2;
  sendOffset = 0;
  return 0;
}

int VSocket::ReadString(char* buffer, int size) {
  size_t used = 0;
  int code = net::ReadLineWithin(*this, buffer, size, kMaxReplyBytes, &used);
  if (code == 0 && used > kMaxReplyBytes) code = kReplyTooLong;
  // The rest of the line would be read as lines of their own.
  if (code == kReplyTooLong) Close();
  return code;
}

namespace net {

ReplyClock StartReplyClock(const VSocket& s) {
  // The timer's own range: below 10 ms it waits 10 ms, a negative time-out
  // is a very long one.
  uint64_t wait = static_cast<uint32_t>(s.timeoutMs);
  wait = std::max<uint64_t>(10, std::min<uint64_t>(wait, platform::kMaxTimerPeriodMs));
  const uint64_t limit = std::min<uint64_t>(wait * 10, UINT32_MAX);
  return ReplyClock{platform::TickCount(), static_cast<uint32_t>(limit)};
}

int ReadLineWithin(VSocket& s, char* buffer, int size, size_t maxBytes, size_t* lineBytes,
                   const ReplyClock* clock) {
  buffer[0] = '\0';
  if (lineBytes != nullptr) *lineBytes = 0;
  if (s.closed) return -1;
  const ReplyClock ownClock = clock != nullptr ? *clock : StartReplyClock(s);
  // The next line, with the count of its bytes and terminator: how far
  // TakeLine moved readPos, or to the end when it emptied received.
  auto take = [&]() -> char* {
    const int from = s.readPos;
    const int length = s.received.GetLength();
    char* line = s.TakeLine();
    if (line != nullptr) {
      net::TraceReceivedLine(line);
      if (lineBytes != nullptr) *lineBytes = static_cast<size_t>((s.readPos != 0 ? s.readPos : length) - from);
      DeliverLine(line, buffer, size);
    }
    return line;
  };
  if (s.received.GetLength() > 0 && s.received.GetLength() > s.readPos && take() != nullptr) return 0;
  if (s.readPos > kCompactThreshold) {
    s.received.Compact(s.readPos);
    s.readPos = 0;
  }
  // Bytes up to here hold no LF: each receive is looked at once, not the
  // whole line again.
  int scanned = s.received.GetLength();
  for (;;) {
    if (s.received.GetLength() > s.readPos && static_cast<size_t>(s.received.GetLength() - s.readPos) > maxBytes) {
      // A line without end: the caller gets what came of it so far.
      DeliverLine(s.received.GetBuffer() + s.readPos, buffer, size);
      return kReplyTooLong;
    }
    char chunk[kReceiveChunk + 1];
    long n = net::TransportReceive(s.sock, chunk, kReceiveChunk, false);
    if (n < 0) {
      s.lastError = platform::LastNetError();
      if (s.lastError != platform::kErrWouldBlock) return s.lastError;
      int code = WaitForBytes(s, &ownClock);
      if (code != 0) return code;
    } else {
      s.received.Add(chunk, static_cast<int>(n));
    }
    const int length = s.received.GetLength();
    if (length <= s.readPos) return -3;
    const int from = scanned <= length ? std::max(scanned, s.readPos) : s.readPos;
    scanned = length;
    if (from < length && std::memchr(s.received.GetBuffer() + from, '\n', static_cast<size_t>(length - from)) != nullptr &&
        take() != nullptr) {
      return 0;
    }
    // A peer that closed after part of a line sends nothing more: without
    // this the loop would receive nothing forever.
    if (n == 0) return -3;
  }
}

int ReadBytesWithin(VSocket& s, char* buffer, int size, int* got) {
  *got = 0;
  if (s.closed && s.received.GetLength() <= s.readPos) return -1;
  for (;;) {
    const int buffered = s.received.GetLength() - s.readPos;
    if (buffered > 0) {
      const int n = std::min(buffered, size);
      std::memcpy(buffer, s.received.GetBuffer() + s.readPos, static_cast<size_t>(n));
      s.readPos += n;
      if (s.readPos >= s.received.GetLength()) {
        s.received.Clear();
        s.readPos = 0;
      }
      *got = n;
      net::TraceReceivedBlock(buffer, static_cast<size_t>(n));
      return 0;
    }
    if (s.closed) return -1;
    // Nothing buffered: the receive goes straight into the caller's buffer.
    long n = net::TransportReceive(s.sock, buffer, size, false);
    if (n > 0) {
      *got = static_cast<int>(n);
      net::TraceReceivedBlock(buffer, static_cast<size_t>(n));
      return 0;
    }
    if (n == 0) return -3;
    s.lastError = platform::LastNetError();
    if (s.lastError != platform::kErrWouldBlock) return s.lastError;
    int code = WaitForBytes(s);
    if (code != 0) return code;
  }
}

int ReceivedBytes(VSocket& s, const char** data, int* length) {
  *data = nullptr;
  *length = 0;
  for (;;) {
    const int buffered = s.received.GetLength() - s.readPos;
    if (buffered > 0) {
      *data = s.received.GetBuffer() + s.readPos;
      *length = buffered;
      return 0;
    }
    if (s.closed) return -1;
    // Nothing left to keep: the receive goes to the front of the buffer.
    s.received.Clear();
    s.readPos = 0;
    if (s.received.GetSpace() < kBodyReceive) s.received.Expand(kBodyReceive - s.received.GetSpace());
    long n = net::TransportReceive(s.sock, s.received.GetBuffer(), kBodyReceive, false);
    if (n > 0) {
      s.received.length = static_cast<int32_t>(n);
      s.received.data[n] = '\0';
      continue;
    }
    if (n == 0) return -3;
    s.lastError = platform::LastNetError();
    if (s.lastError != platform::kErrWouldBlock) return s.lastError;
    int code = WaitForBytes(s);
    if (code != 0) return code;
  }
}

void ConsumeReceived(VSocket& s, int count) {
  const int buffered = s.received.GetLength() - s.readPos;
  if (count <= 0 || buffered <= 0) return;
  if (count > buffered) count = buffered;
  net::TraceReceivedBlock(s.received.GetBuffer() + s.readPos, static_cast<size_t>(count));
  s.readPos += count;
  if (s.readPos >= s.received.GetLength()) {
    s.received.Clear();
    s.readPos = 0;
  }
}

}  // namespace net

char* VSocket::Read(int* length, int* status, int peek) {
  *status = 0;
  *length = 0;
  if (closed && received.GetLength() == 0) {
    *status = -1;
    return nullptr;
  }
  const char* front = nullptr;
  int frontLength = 0;
  char chunk[kReceiveChunk + 1];
  long peeked = 0;
  if (peek == 0) {
    if (!(received.GetLength() > 0 && received.GetLength() > readPos)) {
      if (readPos > kCompactThreshold) {
        received.Compact(readPos);
        readPos = 0;
      }
      long n = net::TransportReceive(sock, chunk, kReceiveChunk, false);
      if (n < 0) {
        lastError = platform::LastNetError();
        if (lastError != platform::kErrWouldBlock) {
          *status = lastError;
          return nullptr;
        }
        int code = WaitForBytes(*this);
        if (code != 0) {
          *status = code;
          return nullptr;
        }
      } else {
        received.Add(chunk, static_cast<int>(n));
      }
      if (received.GetLength() <= readPos) {
        *status = -3;
        return nullptr;
      }
    }
  } else {
    // The socket's queued bytes are looked at, not taken, and nothing waits.
    peeked = net::TransportReceive(sock, chunk, kReceiveChunk, true);
    if (peeked < 0) peeked = 0;
  }
  if (received.GetLength() > readPos) {
    front = received.GetBuffer() + readPos;
    frontLength = received.GetLength() - readPos;
  }
  int total = frontLength + static_cast<int>(peeked);
  if (total == 0) {
    *status = -3;
    return nullptr;
  }
  char* block = static_cast<char*>(std::malloc(static_cast<size_t>(total) + 1));
  if (block == nullptr) {
    *status = 10055;  // WSAENOBUFS
    return nullptr;
  }
  if (frontLength > 0) std::memcpy(block, front, static_cast<size_t>(frontLength));
  if (peeked > 0) std::memcpy(block + frontLength, chunk, static_cast<size_t>(peeked));
  block[total] = '\0';
  *length = total;
  if (peek == 0) {
    net::TraceReceivedBlock(block, static_cast<size_t>(total));
    received.Clear();
    readPos = 0;
  }
  return block;
}
