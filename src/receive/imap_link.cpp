/*
 * Runs the command cycle of one IMAP connection: a new tag starts the command's clock, the line
 * goes out, and responses are read until one carries that tag. ReadResponse joins lines and
 * literals into one response, and the loops that call it pass untagged ones to Notice, which keeps
 * capabilities, message count and BYE text current. The broken flag is the shared failure state:
 * once a write or read has set it, SendLine and ReadResponse leave the socket alone, so a caller
 * learns of a failed send from its next read.
 */
#include "receive/imap_link.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/ascii_case.h"
#include "net/reply_reader.h"
#include "net/trace.h"
#include "net/vsocket.h"
#include "platform/platform.h"
#include "receive/imap_tokens.h"

namespace {

// Pieces of a literal move through a buffer of this size.
constexpr int kLiteralChunk = 256 * 1024;
// A login asks again at most this often: a server that answers every
// answer with another go-ahead would keep it going for ever.
constexpr int kMaxChallenges = 8;

// The word after "* " or after the tag, and what follows it.
bool StartsWithWord(const std::string& text, size_t at, const char* word) {
  // The word must end at a blank or at the end of the text: OK fits "OK done" but not "OKAY". The
  // length is tested first, so at may lie past the end of a short response.
  const size_t n = std::strlen(word);
  return text.size() >= at + n && StartsWithNoCaseN(text.c_str() + at, word, n) &&
         (text.size() == at + n || text[at + n] == ' ');
}

}  // namespace

bool ImapLink::Has(const char* capability) const {
  // The blanks on both sides make this a whole-word search: IDLE is not found inside XIDLE. It
  // relies on capabilities being in upper case with a blank at each end.
  std::string wanted = std::string(" ") + capability + " ";
  for (char& c : wanted) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return capabilities.find(wanted) != std::string::npos;
}

std::string ImapLink::NextTag() {
  // The clock starts before the line is sent, so a slow send uses up the command's time too.
  StartClock();
  return "A" + std::to_string(++tagNumber_);
}

void ImapLink::StartClock(uint32_t extraMs) {
  clock_ = net::StartReplyClock(*socket);
  // limitMs arrives as ten time-outs, so a tenth of it is one: with a time-out of 30 s and extraMs
  // of 60000 the limit is 60000 + 30000 = 90000 ms. The sum is made in 64 bits and capped, as it
  // could wrap to a short limit.
  if (extraMs > 0) clock_.limitMs = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, uint64_t{extraMs} + clock_.limitMs / 10));
  timing_ = true;
}

void ImapLink::SendLine(const std::string& text, size_t secretFrom) {
  if (broken) return;
  std::string line = text + "\r\n";
  net::SecretLine secret(secretFrom);
  if (socket->WriteString(&line[0], static_cast<int>(line.size())) != 0) broken = true;
}

bool ImapLink::StreamLiteral(uint64_t size, LiteralSink* sink, std::string* kept, size_t keep) {
  std::vector<char> chunk(static_cast<size_t>(std::min<uint64_t>(size, kLiteralChunk)) + 1);
  // Kept literals count against the deadline like lines do; for an untimed sink the clock's begin
  // is moved forward at the end by the time the literal took.
  const bool timed = sink == nullptr || sink->Timed();
  const uint32_t begin = platform::TickCount();
  while (size > 0) {
    int got = 0;
    const int want = static_cast<int>(std::min<uint64_t>(size, kLiteralChunk));
    // Unsigned subtraction gives the right time spent even when the tick count wraps to zero in
    // between.
    if (timed && platform::TickCount() - clock_.begin >= clock_.limitMs) return false;
    if (net::ReadBytesWithin(*socket, chunk.data(), want, &got) != 0 || got <= 0) return false;
    size -= static_cast<uint64_t>(got);
    if (sink != nullptr) {
      if (!sink->Take(chunk.data(), static_cast<size_t>(got))) return false;
    } else if (kept->size() < keep) {
      // Bytes beyond keep are still read and dropped, as the next response line starts only after
      // the whole literal.
      kept->append(chunk.data(), std::min(static_cast<size_t>(got), keep - kept->size()));
    }
  }
  // A body's own time is not the command's.
  if (!timed) clock_.begin += platform::TickCount() - begin;
  return true;
}

bool ImapLink::ReadResponse(ImapResponse* out, const SinkChooser& choose) {
  out->text.clear();
  out->literals.clear();
  if (broken) return false;
  if (line_.empty()) line_.resize(kMaxReplyBytes + 1);
  if (!timing_) StartClock();
  // Both budgets cover the whole response, not one line or literal, so many small pieces cannot
  // add up past them.
  size_t bytesLeft = kMaxReplyBytes;
  size_t keptLeft = kKeptPerResponse;
  for (int segments = 0; segments < kMaxReplyLines; ++segments) {
    // A reader for each line between literals, all on the command's clock.
    ReplyReader reader(socket, 1, bytesLeft, &clock_);
    if (reader.NextLine(line_.data(), static_cast<int>(line_.size())) != 0) break;
    const size_t length = std::strlen(line_.data());
    bytesLeft -= std::min(bytesLeft, length + 2);
    const std::string segment(line_.data(), length);
    out->text += segment;
    uint64_t size = 0;
    bool tooLarge = false;
    // Only what this line adds may announce a literal.
    if (!LiteralAtEnd(segment, &size, &tooLarge)) return true;
    if (tooLarge) break;
    // The chooser sees all the text so far, earlier lines included, ending in this literal's
    // "{n}".
    LiteralSink* sink = choose ? choose(out->text, size) : nullptr;
    std::string kept;
    if (!StreamLiteral(size, sink, &kept, std::min(kKeptLiteral, keptLeft))) break;
    keptLeft -= kept.size();
    // A streamed literal leaves no entry here, while a kept one does even when the budget has cut
    // it to nothing.
    if (sink == nullptr) out->literals.push_back(std::move(kept));
  }
  // A failed read, an oversized literal, a sink's cancel and too many lines all end here: the rest
  // of the response is unread, so no later command could find its place.
  broken = true;
  socket->Close();
  return false;
}

void ImapLink::Notice(const ImapResponse& r) {
  const std::string& t = r.text;
  if (StartsWithWord(t, 2, "CAPABILITY")) {
    capabilities = t.substr(1) + " ";
  } else if (StartsWithWord(t, 2, "OK") || StartsWithWord(t, 2, "PREAUTH")) {
    TakeCapabilityCode(t);
  } else if (StartsWithWord(t, 2, "BYE")) {
    bye = t.substr(2);
  } else {
    const size_t blank = t.find(' ', 2);
    // For "* 23 EXISTS" the blank after the number is at 4 and the count is read from offset 2.
    if (blank != std::string::npos && StartsWithWord(t, blank + 1, "EXISTS")) exists = std::atoi(t.c_str() + 2);
    if (blank != std::string::npos && StartsWithWord(t, blank + 1, "EXPUNGE")) ++expunged;
  }
  for (char& c : capabilities) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
}

bool ImapLink::TakeCapabilityCode(const std::string& text) {
  const size_t code = text.find('[');
  if (code == std::string::npos || !StartsWithNoCase(text.c_str() + code + 1, "CAPABILITY ")) return false;
  const size_t end = text.find(']', code);
  // The names start 12 characters after the bracket: in "[CAPABILITY IDLE]" the closing bracket is
  // at 16, and 16 - 0 - 12 leaves the 4 of IDLE. Without a closing bracket the rest of the text is
  // taken.
  capabilities = " " + text.substr(code + 12, end == std::string::npos ? std::string::npos : end - code - 12) + " ";
  for (char& c : capabilities) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return true;
}

ImapStatus ImapLink::Authenticate(const std::string& mechanism, const std::string& answer, std::string* status,
                                  std::string* challenge, const std::string& dummy) {
  const std::string tag = NextTag();
  const bool initial = Has("SASL-IR");
  // An empty initial response is "=" (RFC 4959).
  const std::string command = tag + " AUTHENTICATE " + mechanism;
  SendLine(command + (initial ? " " + (answer.empty() ? std::string("=") : answer) : ""),
           initial ? command.size() + 1 : std::string::npos);
  // An answer sent with the command makes even the first go-ahead a further challenge.
  bool answered = initial;
  int challenges = 0;
  ImapResponse r;
  for (;;) {
    if (!ReadResponse(&r)) {
      status->clear();
      return ImapStatus::kBroken;
    }
    if (r.untagged()) {
      Notice(r);
      continue;
    }
    if (r.continuation()) {
      // The first go-ahead counts as well, so the ninth one ends the login.
      if (++challenges > kMaxChallenges) {
        *status = "AUTHENTICATE without end";
        broken = true;
        socket->Close();
        return ImapStatus::kBad;
      }
      if (answered) {
        *challenge = r.text.size() > 2 ? r.text.substr(2) : std::string();
        SendLine(dummy);
      } else {
        SendLine(answer, 0);
        answered = true;
      }
      continue;
    }
    // The blank is part of the comparison, so tag A1 does not match a response to A12.
    if (r.text.compare(0, tag.size() + 1, tag + " ") != 0) continue;
    *status = r.text.substr(tag.size() + 1);
    if (StartsWithWord(*status, 0, "OK")) return ImapStatus::kOk;
    return StartsWithWord(*status, 0, "NO") ? ImapStatus::kNo : ImapStatus::kBad;
  }
}

ImapStatus ImapLink::Finish(const std::string& tag, std::string* status, const UntaggedHandler& onUntagged,
                            const SinkChooser& choose) {
  ImapResponse r;
  for (;;) {
    if (!ReadResponse(&r, choose)) {
      status->clear();
      return ImapStatus::kBroken;
    }
    if (r.untagged()) {
      Notice(r);
      // Notice has run by now, so the handler sees the link's state with this response already in
      // it.
      if (onUntagged) onUntagged(r);
      continue;
    }
    if (r.text.size() <= tag.size() || r.text.compare(0, tag.size() + 1, tag + " ") != 0) {
      if (r.continuation()) {
        // A go-ahead no command here asked for: nothing can answer it.
        *status = r.text;
        broken = true;
        socket->Close();
        return ImapStatus::kBad;
      }
      continue;
    }
    *status = r.text.substr(tag.size() + 1);
    if (StartsWithWord(*status, 0, "OK")) return ImapStatus::kOk;
    if (StartsWithWord(*status, 0, "NO")) return ImapStatus::kNo;
    return ImapStatus::kBad;
  }
}

ImapStatus ImapLink::Command(const std::string& command, std::string* status, const UntaggedHandler& onUntagged,
                             const SinkChooser& choose) {
  const std::string tag = NextTag();
  SendLine(tag + " " + command);
  return Finish(tag, status, onUntagged, choose);
}

ImapStatus ImapLink::CommandWithArguments(const std::vector<std::string>& pieces, std::string* status,
                                          const UntaggedHandler& onUntagged, size_t secretPiece) {
  const std::string tag = NextTag();
  std::string line = tag + " ";
  size_t secretFrom = std::string::npos;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Even pieces are protocol text; secretPiece's default of 0 is even and so marks no argument
    // as secret.
    if (i % 2 == 0) {
      line += pieces[i];
      continue;
    }
    std::string quoted;
    if (QuotedArgument(pieces[i], &quoted)) {
      if (i == secretPiece) secretFrom = line.size();
      line += quoted;
      continue;
    }
    // A literal: its size, the server's go-ahead, then its bytes.
    SendLine(line + "{" + std::to_string(pieces[i].size()) + "}");
    ImapResponse r;
    for (;;) {
      if (!ReadResponse(&r)) {
        status->clear();
        return ImapStatus::kBroken;
      }
      if (r.continuation()) break;
      if (r.untagged()) {
        Notice(r);
        if (onUntagged) onUntagged(r);
        continue;
      }
      if (r.text.compare(0, tag.size() + 1, tag + " ") == 0) {
        *status = r.text.substr(tag.size() + 1);
        // A tagged response in place of the go-ahead ends the command before the bytes are sent;
        // even an OK counts as bad here, since the command was never complete.
        return StartsWithWord(*status, 0, "NO") ? ImapStatus::kNo : ImapStatus::kBad;
      }
    }
    std::string bytes = pieces[i];
    {
      net::SecretLine secret(i == secretPiece ? 0 : std::string::npos);
      if (!broken && socket->WriteString(&bytes[0], static_cast<int>(bytes.size())) != 0) broken = true;
    }
    // What came before the literal has been sent; the next pieces start a fresh line, and if none
    // follow, the final SendLine sends just the CR LF that ends the command.
    line.clear();
  }
  SendLine(line, secretFrom);
  return Finish(tag, status, onUntagged, nullptr);
}

void ImapLink::FailWith(const char* first, ImapStatus result, const std::string& status) {
  // A broken read has cleared the status, so the server's BYE is the only explanation there can
  // be.
  if (result == ImapStatus::kBroken) {
    Fail(first, bye.empty() ? "no data" : bye.c_str());
  } else {
    Fail(first, status.c_str());
  }
}
