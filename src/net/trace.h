// The conversation trace: every line the engine sends and receives, both
// directions, to the host's function or a file (VexorSetTrace). A secret is
// marked by the code that writes it and traced as a placeholder, never in
// clear; message bodies are shown by their first lines and counted.
#pragma once

#include <cstddef>
#include <string>

namespace net {

// The placeholder a secret is traced as.
constexpr char kTraceSecret[] = "<secret>";
// Lines of a body traced before the rest is only counted.
constexpr int kTraceBodyLines = 3;

// True while a trace is set; the hooks below do nothing otherwise.
bool Tracing();

// Called by the engine: the bytes of one write, before they go out (the
// secret marked for this thread's next write is masked), and one line (or
// block) as it is handed to the caller.
void TraceSent(const char* bytes, size_t length);
void TraceReceivedLine(const char* line);
void TraceReceivedBlock(const char* bytes, size_t length);
// A remark of the engine's own ("connected to ...").
void TraceNote(const std::string& text);

// Marks the text of the next write on this thread, from offset to the end
// of its first line, as a secret (a password, an AUTH answer, a token).
class SecretLine {
 public:
  explicit SecretLine(size_t offset);
  ~SecretLine();
  SecretLine(const SecretLine&) = delete;
  SecretLine& operator=(const SecretLine&) = delete;
};

// While one lives, what this thread sends or receives is a message body:
// its first lines are traced, then the rest is counted and summed up when
// it ends.
class TraceBody {
 public:
  TraceBody();
  ~TraceBody() { End(); }
  // The body is over (before replies about it are read); once only.
  void End();
  TraceBody(const TraceBody&) = delete;
  TraceBody& operator=(const TraceBody&) = delete;

 private:
  bool ended_ = false;
};

// Sets the trace: a function (with its context), else a file to append to,
// else none. False when the file cannot be opened or is refused.
using TraceFunction = void (*)(void* context, int direction, const char* line);
bool SetTrace(TraceFunction function, void* context, const char* path);
// Why this thread's last SetTrace failed ("the trace file F is a symbolic
// link"), in host text; empty after a success.
const std::string& TraceError();

}  // namespace net
