#include "net/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/api.h"
#include "platform/file_access.h"
#include "platform/platform.h"

namespace net {

namespace {

std::atomic<bool> g_on{false};
std::mutex g_lock;
TraceFunction g_function = nullptr;
void* g_context = nullptr;
platform::FileHandle g_file = platform::kInvalidFile;

// Per thread: where the next write's secret begins (npos: none), and the
// body being traced.
thread_local size_t t_secretFrom = std::string::npos;
struct BodyState {
  int depth = 0;
  int shown = 0;
  long long lines = 0;
  long long bytes = 0;
  std::string partial;
};
thread_local BodyState t_body;
// Why this thread's last SetTrace failed.
thread_local std::string t_error;

void Emit(int direction, const std::string& line) {
  // The host's function runs with this lock held, and the mutex is not recursive: a callback that
  // sets the trace or causes a traced line on the same thread would lock it twice.
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_function != nullptr) {
    g_function(g_context, direction, line.c_str());
    return;
  }
  if (g_file == platform::kInvalidFile) return;
  platform::LocalTime t = platform::Now();
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d %c ", t.hour, t.minute, t.second,
                        t.milliseconds, direction);
  std::string text(stamp, static_cast<size_t>(n));
  text += line;
  text += '\n';
  platform::WriteFile(g_file, text.data(), static_cast<unsigned long>(text.size()));
}

// Control characters would let a peer's line rewrite the trace reader's
// terminal: they are shown as escapes.
std::string Printable(const char* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // escaped as control characters.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The lines of bytes (LF or CR LF ended; a last line without an end too).
template <typename Each>
void ForEachLine(const char* bytes, size_t length, Each each) {
  // For "a\r\nb" each gets (0, 1) and then (3, 4); empty input gives no call.
  size_t start = 0;
  while (start < length) {
    const void* found = std::memchr(bytes + start, '\n', length - start);
    size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - bytes) : length;
    size_t textEnd = end > start && bytes[end - 1] == '\r' ? end - 1 : end;
    each(start, textEnd);
    start = end + 1;
  }
}

// A piece of a body: whole lines are shown until enough have been, then
// only counted.
void BodyBytes(int direction, const char* bytes, size_t length) {
  BodyState& b = t_body;
  b.bytes += static_cast<long long>(length);
  // Past its first lines a body is only counted, whatever its size.
  if (b.shown >= kTraceBodyLines) {
    b.lines += std::count(bytes, bytes + length, '\n');
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != '\n') {
      // A shown line is cut at 200 bytes, which bounds the memory kept for a body without line
      // ends; bytes has already counted the whole piece.
      if (b.shown < kTraceBodyLines && b.partial.size() < 200) b.partial += bytes[i];
      continue;
    }
    ++b.lines;
    if (b.shown < kTraceBodyLines) {
      if (!b.partial.empty() && b.partial.back() == '\r') b.partial.pop_back();
      Emit(direction, Printable(b.partial.data(), b.partial.size()));
      b.partial.clear();
      ++b.shown;
    }
  }
}

}  // namespace

bool Tracing() { return g_on.load(std::memory_order_relaxed); }

const std::string& TraceError() { return t_error; }

bool SetTrace(TraceFunction function, void* context, const char* path) {
  t_error.clear();
  platform::FileHandle file = platform::kInvalidFile;
  if (function == nullptr && path != nullptr && *path != '\0') {
    // The trace shows user names and the first lines of mail: it goes only
    // into a file of this user's that no one else can write or point
    // elsewhere, or into a new one that is this user's alone.
    std::string why;
    file = platform::OpenPrivateAppend(path, &why);
    if (file == platform::kInvalidFile) {
      t_error = "the trace file " + std::string(path) + " " + why;
      return false;
    }
  }
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_file != platform::kInvalidFile) platform::CloseFile(g_file);
  g_file = file;
  g_function = function;
  g_context = context;
  g_on.store(function != nullptr || file != platform::kInvalidFile);
  return true;
}

void TraceSent(const char* bytes, size_t length) {
  const size_t secretFrom = t_secretFrom;
  // The mark is used up even when tracing is off; otherwise it could mask a later, unrelated
  // write.
  t_secretFrom = std::string::npos;
  if (!Tracing()) return;
  if (t_body.depth > 0) return BodyBytes('>', bytes, length);
  bool first = true;
  ForEachLine(bytes, length, [&](size_t start, size_t end) {
    std::string line;
    if (first && secretFrom != std::string::npos) {
      // With offset 5, "PASS abc" is traced as "PASS <secret>"; an offset past the line's end is
      // held to that end.
      size_t cut = start + secretFrom < end ? start + secretFrom : end;
      line = Printable(bytes + start, cut - start) + kTraceSecret;
    } else {
      line = Printable(bytes + start, end - start);
    }
    first = false;
    Emit('>', line);
  });
}

void TraceReceivedLine(const char* line) {
  if (!Tracing()) return;
  if (t_body.depth > 0) {
    BodyBytes('<', line, std::strlen(line));
    // The line comes without its terminator, so one is added to complete it in the body's count.
    return BodyBytes('<', "\n", 1);
  }
  Emit('<', Printable(line, std::strlen(line)));
}

void TraceReceivedBlock(const char* bytes, size_t length) {
  if (!Tracing()) return;
  if (t_body.depth > 0) return BodyBytes('<', bytes, length);
  ForEachLine(bytes, length, [&](size_t start, size_t end) { Emit('<', Printable(bytes + start, end - start)); });
}

void TraceNote(const std::string& text) {
  if (Tracing()) Emit('*', Printable(text.data(), text.size()));
}

SecretLine::SecretLine(size_t offset) { t_secretFrom = offset; }
// Clears a mark that no write has used up.
SecretLine::~SecretLine() { t_secretFrom = std::string::npos; }

TraceBody::TraceBody() {
  // Only the outermost body resets the counters; a nested one adds to them.
  if (t_body.depth++ == 0) {
    t_body = BodyState();
    t_body.depth = 1;
  }
}
void TraceBody::End() {
  if (ended_) return;
  ended_ = true;
  if (--t_body.depth > 0) return;
  const BodyState& b = t_body;
  // Ten lines with three shown give "7 more lines"; a body that fitted entirely gets no summary.
  if (b.lines > b.shown || !b.partial.empty()) {
    TraceNote("body: " + std::to_string(b.lines - b.shown) + " more lines, " + std::to_string(b.bytes) +
              " bytes in all");
  }
}

}  // namespace net

// A null function with a null or empty file turns the trace off and returns 1.
extern "C" VEXOR_API int VEXOR_CDECL VexorSetTrace(net::TraceFunction function, void* context, const char* file) {
  return net::SetTrace(function, context, file) ? 1 : 0;
}

extern "C" VEXOR_API const char* VEXOR_CDECL VexorTraceError(void) { return net::TraceError().c_str(); }
