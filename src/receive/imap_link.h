// One IMAP connection (RFC 3501) as the receive commands use it: tagged
// commands, responses read as lines and literals (a literal's bytes go to
// the consumer the response names, or are kept up to a bound, never held
// whole), the untagged responses that may come at any point (CAPABILITY,
// EXISTS, EXPUNGE, BYE), and the error texts made of what went wrong.
// Every line outside a literal is read within the bounds of the reply
// reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/vsocket.h"
#include "receive/receive_report.h"


// Where the bytes of a literal go.
class LiteralSink {
 public:
  virtual ~LiteralSink() = default;
  // False stops the reading (a cancel): the connection is then closed.
  virtual bool Take(const char* bytes, size_t length) = 0;
  // Whether the literal's time counts against its command's deadline: a
  // message body on its way into a file takes what it takes.
  virtual bool Timed() const { return false; }
};

// Reads a literal no one asked for and keeps nothing of it.
class DiscardSink : public LiteralSink {
 public:
  bool Take(const char*, size_t) override { return true; }
  bool Timed() const override { return true; }
};

struct ImapResponse {
  std::string text;                   // literals shown as "{n}"
  std::vector<std::string> literals;  // those not streamed, cut at kKeptLiteral and kKeptPerResponse
  bool untagged() const { return text.size() > 1 && text[0] == '*' && text[1] == ' '; }
  bool continuation() const { return !text.empty() && text[0] == '+'; }
};

// Literals kept in memory (mailbox names, header fields) are cut here, and
// those of one response together here (a response may hold a thousand).
constexpr size_t kKeptLiteral = 1 << 20;
constexpr size_t kKeptPerResponse = 4 << 20;

// The status of a tagged command.
enum class ImapStatus { kOk, kNo, kBad, kBroken };

// Chooses a sink for a literal from the response text before it; null
// keeps the literal (up to kKeptLiteral).
using SinkChooser = std::function<LiteralSink*(const std::string& textBefore, uint64_t size)>;
// Sees each untagged response of a command.
using UntaggedHandler = std::function<void(const ImapResponse&)>;

struct ImapLink : ReceiveReport {
  ImapLink(VSocket* s, char* errorBuffer) : socket(s) { error = errorBuffer; }

  VSocket* socket;
  std::string capabilities;  // " CAP1 CAP2 " in upper case, from the last CAPABILITY
  std::string bye;           // the BYE response's text, once one came
  bool broken = false;       // the connection is out of step or gone
  int exists = 0;            // the last EXISTS count
  int expunged = 0;          // EXPUNGE responses seen

  bool Has(const char* capability) const;
  // Reads one response; false when the connection broke (broken is set).
  bool ReadResponse(ImapResponse* out, const SinkChooser& choose = nullptr);
  // Sends "tag command" and reads until the tagged response, whose text
  // after the tag goes into *status (for the error text).
  ImapStatus Command(const std::string& command, std::string* status, const UntaggedHandler& onUntagged = nullptr,
                     const SinkChooser& choose = nullptr);
  // Command with arguments that may need literals: pieces alternate between
  // text sent as it is and arguments (odd indexes) sent quoted or as
  // literals after the server's go-ahead. The argument at secretPiece (a
  // password) is traced as a placeholder.
  ImapStatus CommandWithArguments(const std::vector<std::string>& pieces, std::string* status,
                                  const UntaggedHandler& onUntagged = nullptr, size_t secretPiece = 0);
  // Sends text followed by CR LF as it is; the text from secretFrom on is
  // traced as a placeholder.
  void SendLine(const std::string& text, size_t secretFrom = std::string::npos);
  // A failed command's error: first, then the server's words, "no data"
  // when the connection broke (or the BYE text when the server said why).
  void FailWith(const char* first, ImapStatus result, const std::string& status);
  // AUTHENTICATE mechanism, the answer given at once when the server takes
  // an initial response (SASL-IR), else after its go-ahead. A further
  // challenge (a refusal's reasons) goes into *challenge and is answered
  // with dummy (Base64 text; an empty line when empty).
  ImapStatus Authenticate(const std::string& mechanism, const std::string& answer, std::string* status,
                          std::string* challenge, const std::string& dummy = std::string());
  // The next tag; the new command's clock starts (StartClock).
  std::string NextTag();
  // Starts the time all responses up to the next command may take: ten
  // times the time-out (as one reply of the other protocols), or extraMs
  // and one time-out. Literals streamed to an untimed sink do not count.
  void StartClock(uint32_t extraMs = 0);
  // What an untagged response tells about the connection.
  void Notice(const ImapResponse& response);
  // The capabilities of a "[CAPABILITY ...]" response code in text; false
  // when it has none.
  bool TakeCapabilityCode(const std::string& text);

 private:
  bool StreamLiteral(uint64_t size, LiteralSink* sink, std::string* kept, size_t keep);
  ImapStatus Finish(const std::string& tag, std::string* status, const UntaggedHandler& onUntagged,
                    const SinkChooser& choose);

  int tagNumber_ = 0;
  std::vector<char> line_;
  net::ReplyClock clock_{};
  bool timing_ = false;
};
