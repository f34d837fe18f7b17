// The SMTP conversation, step after step, in the order the server sees it.
#include "send/smtp_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/sasl.h"
#include "foundation/ascii_case.h"
#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "mime/base64.h"
#include "net/trace.h"
#include "net/reply_reader.h"
#include "net/tls.h"
#include "net/vsocket.h"
#include "oauth/bearer.h"
#include "platform/host_text.h"
#include "send/errors.h"
#include "send/smtp_extensions.h"
#include "send/smtp_text.h"

namespace {

constexpr int kReplyArea = 4096;
constexpr size_t kJudgedReplyCut = 79;
constexpr size_t kAuthDetailCut = 60;
constexpr size_t kFilePiece = 4095;
constexpr size_t kJoinedText = 65536;  // a text this long goes out on its own
constexpr int kCramResponseArea = 1024;  // the answer of the longest user name fits

constexpr int kReplyEndless = 2;
// Pipelined commands go out in windows of this many, each window's replies
// read before the next is written: a server answering a long bcc file
// while nothing reads its replies could otherwise stall both sides.
constexpr size_t kPipelineWindow = 100;

// Reads the reply's next line: 0 accepted (its code is expected, or it is a
// 220 line), 1 refused, kReplyEndless when the reply went past its bound
// (reply then holds its first line). A reply that never came reads "time
// out", or kClosedByServer when the server hung up instead.
int CheckReply(ReplyReader& reader, char* reply, int expected) {
  int code = reader.NextLine(reply, kReplyArea);
  reply[kJudgedReplyCut] = '\0';
  if (code == kReplyTooLong) return kReplyEndless;
  if (std::atoi(reply) == expected) return 0;
  if (std::strncmp(reply, "220", 3) == 0) return 0;
  if (reply[0] == '\0') std::strcpy(reply, ClosedByServer(code) ? kClosedByServer : "time out");
  return 1;
}

class Session {
 public:
  Session(VSocket* socket, char* error) : socket_(socket), error_(error) { reply_[0] = '\0'; }
  ~Session() { CloseCopy(); }

  int Run(const char* server, const char* const* entries, int entryCount, const int* kinds,
          const char* from, const char* subject, const char* text, const char* messageFile, int flags,
          const char* login);

 private:
  int Fail(const char* first, const char* second = "", size_t cut = kSendErrorSize - 1) {
    SetSendError(error_, first, second, cut);
    return 0;
  }
  void Send(const std::string& line) {
    socket_->WriteString(const_cast<char*>(line.data()), static_cast<int>(line.size()));
  }
  // A line whose text from secretFrom on is a password, an AUTH answer or a
  // token: the trace shows a placeholder there.
  void SendSecret(const std::string& line, size_t secretFrom) {
    net::SecretLine secret(secretFrom);
    Send(line);
  }
  // A line after DATA: sent, and written to the save copy when one is open.
  void SendData(const char* bytes, size_t length) {
    socket_->WriteString(const_cast<char*>(bytes), static_cast<int>(length));
    if (copy_ != platform::kInvalidFile) platform::WriteFile(copy_, bytes, static_cast<unsigned long>(length));
  }
  void SendData(const std::string& line) { SendData(line.data(), line.size()); }
  // A reply of one line.
  int Check(int expected) {
    ReplyReader reply(socket_);
    return CheckReply(reply, reply_, expected);
  }
  // The first line of a reply, or a further one, of one reply of several
  // lines.
  int Check(ReplyReader& reply, int expected) { return CheckReply(reply, reply_, expected); }
  // A reply read whole, judged by its first line (left in reply_), so that
  // the replies of pipelined commands stay in step.
  int CheckWhole(int expected);
  // One line read as it stands, within the bound of a reply.
  void ReadLine() {
    ReplyReader reply(socket_);
    reply.NextLine(reply_, kReplyArea);
  }

  // needEhlo: for a login or an extension the mail needs, EHLO must be
  // taken; otherwise a server refusing it is greeted with HELO.
  int Greet(const ServerText& server, bool needEhlo);
  std::string HeloName(const ServerText& server);
  // EHLO with the name (HELO where allowed and EHLO is refused), and the
  // reply's lines.
  int Hello(bool needEhlo, std::string name);
  // EHLO and STARTTLS, the lines that go out before the TLS session.
  int AskStartTls(const std::string& name);
  // The TLS handshake on the connected socket; 0 with its error text and
  // the connection closed.
  int Secure(const std::string& host);
  int LogIn(const char* login, const ServerText& target);
  int Plain(const std::string& user, const std::string& password);
  // XOAUTH2 or OAUTHBEARER with the token (or "@NAME"), renewed and tried
  // once more when the server says it is invalid or expired.
  int Bearer(const std::string& user, const std::string& secret, bool oauthBearer, const ServerText& target);
  // One AUTH with a bearer answer: 1 logged in, else 0 with the server's
  // reasons in *details (its JSON challenge, decoded, when it sent one).
  int BearerOnce(const char* mechanism, const std::string& answer, const char* dummy, std::string* details);
  // 1 when the mechanism's credentials may go out on this connection.
  int MayOffer(const char* mechanism, bool bearer);
  struct Command {
    std::string line;
    std::string refusal;  // what follows the reply in the error text
    int expected;
  };
  // The commands in windows of one write each, their replies read in order;
  // the first refusal fails as it would have one by one.
  int Pipeline(const std::vector<Command>& commands);
  int CramMd5(const std::string& user, const std::string& password);
  void OpenCopy(const std::string& folder, const platform::LocalTime& time);
  void CloseCopy() {
    if (copy_ != platform::kInvalidFile) platform::CloseFile(copy_);
    copy_ = platform::kInvalidFile;
  }

  VSocket* socket_;
  char* error_;
  char reply_[kReplyArea];
  platform::FileHandle copy_ = platform::kInvalidFile;
  SmtpExtensions offers_;
  bool answered_ = false;  // CheckWhole's reply came
};

int Session::CheckWhole(int expected) {
  ReplyReader reply(socket_);
  int verdict = CheckReply(reply, reply_, expected);
  answered_ = !reply.firstLine().empty();
  bool more = std::strlen(reply_) >= 4 && reply_[3] == '-';
  char line[kReplyArea];
  while (verdict != kReplyEndless && more) {
    if (reply.NextLine(line, kReplyArea) == kReplyTooLong) return kReplyEndless;
    if (line[0] == '\0') break;  // nothing came: the next read says so
    more = std::strlen(line) >= 4 && line[3] == '-';
  }
  return verdict;
}

int Session::Greet(const ServerText& server, bool needEhlo) {
  ReplyReader greeting(socket_);
  if (Check(greeting, 220) != 0) return Fail(reply_);
  // Secured sessions read a greeting of several lines whole: the STARTTLS
  // go-ahead must be the reply to STARTTLS, not a late line.
  if (server.tls != TlsMode::kNone) {
    while (std::strlen(reply_) >= 4 && reply_[3] == '-') {
      if (Check(greeting, 220) == kReplyEndless) return Fail(reply_);
    }
  }
  const std::string name = HeloName(server);
  if (server.tls != TlsMode::kStartTls) return Hello(needEhlo, name);
  if (!AskStartTls(name) || !Secure(server.host)) return 0;
  // What the server said in the clear counts for nothing now.
  return Hello(true, name);
}

int Session::AskStartTls(const std::string& name) {
  net::UpgradeLines upgrade(*socket_);
  // STARTTLS is an extension: only EHLO learns whether the server has it.
  if (!Hello(true, name)) return 0;
  if (!offers_.startTls) return Fail("STARTTLS not offered");
  Send("STARTTLS\r\n");
  ReadLine();
  if (std::strncmp(reply_, "220", 3) != 0) {
    return Fail("STARTTLS refused ", std::string(reply_).substr(0, kAuthDetailCut).c_str());
  }
  // Anything behind the go-ahead came before the handshake, so an attacker
  // could have put it there to be read as the encrypted session's replies.
  if (net::HasUnreadBytes(*socket_)) return Fail("STARTTLS reply followed by unexpected bytes");
  return 1;
}

std::string Session::HeloName(const ServerText& server) {
  std::string name = server.heloName;
  if (name.empty()) {
    char own[kMaxHeloName + 1];
    if (socket_->GetMyDomainName(own, static_cast<int>(kMaxHeloName)) > 0) name = own;
  }
  if (name.empty()) name = "VEXOR.DLL";
  return name;
}

int Session::Hello(bool needEhlo, std::string name) {
  offers_ = SmtpExtensions();
  ForgetExtensions(*socket_);
  const char* tilde = host::FindChar(name.c_str(), '~');
  const std::string commandName = tilde != nullptr ? std::string(tilde + 1) : name;
  Send("EHLO " + commandName + "\r\n");
  ReplyReader reply(socket_);
  int verdict = Check(reply, 250);
  bool extended = true;
  if (verdict == 1 && !needEhlo && reply_[0] == '5' && std::strncmp(reply_, "501", 3) != 0) {
    // A server that knows no EHLO: greeted as before it existed.
    while (verdict != kReplyEndless && std::strlen(reply_) >= 4 && reply_[3] == '-') verdict = Check(reply, 250);
    if (verdict == kReplyEndless) return Fail(reply_, ("helo " + name).c_str(), kJudgedReplyCut);
    extended = false;
    Send("HELO " + commandName + "\r\n");
    reply = ReplyReader(socket_);
    verdict = Check(reply, 250);
  }
  if (verdict == 1) {
    if (std::strncmp(reply_, "501", 3) != 0) return Fail(reply_, ("helo " + name).c_str(), kJudgedReplyCut);
    name = "VEXOR.DLL";
    extended = false;
    Send("HELO VEXOR.DLL\r\n");
    reply = ReplyReader(socket_);
    verdict = Check(reply, 250);
  } else if (extended) {
    offers_.Note(reply_);
  }
  // The further lines of a reply of several lines, such as EHLO's list.
  while (verdict != kReplyEndless && std::strlen(reply_) >= 4 && reply_[3] == '-') {
    verdict = Check(reply, 250);
    if (extended) offers_.Note(reply_);
  }
  if (verdict == kReplyEndless || (std::strncmp(reply_, "250", 3) != 0 && std::strncmp(reply_, "220", 3) != 0)) {
    return Fail(reply_, ("helo " + name).c_str(), kJudgedReplyCut);
  }
  RememberExtensions(*socket_, offers_);
  return 1;
}

int Session::Secure(const std::string& host) {
  std::string why;
  if (net::StartTls(*socket_, host.c_str(), &why)) return 1;
  socket_->Close();
  return Fail(why.c_str());
}

std::string Base64Line(const std::string& text) { return SaslBase64(text) + "\r\n"; }

int Session::LogIn(const char* login, const ServerText& target) {
  std::string user(login);
  std::string password;
  std::string type;
  size_t colon = user.find(':');
  if (colon != std::string::npos) {
    password = user.substr(colon + 1);
    user.resize(colon);
  }
  if (const char* tab = host::FindChar(password.c_str(), '\t')) {
    size_t at = static_cast<size_t>(tab - password.c_str());
    type = password.substr(at + 1);
    password.resize(at);
  }
  if (!type.empty() && EqualsNoCase(type.c_str(), "cram-md5")) return CramMd5(user, password);
  if (!type.empty() && EqualsNoCase(type.c_str(), "plain")) {
    return MayOffer("PLAIN", false) && Plain(user, password);
  }
  for (const char* bearer : {"xoauth2", "oauthbearer"}) {
    if (type.empty() || !EqualsNoCase(type.c_str(), bearer)) continue;
    if (!XOAuth2FieldsValid(user, password)) return Fail("SMTP AUTH password invalid");
    const bool oauthBearer = bearer[0] == 'o';
    return MayOffer(oauthBearer ? "OAUTHBEARER" : "XOAUTH2", true) && Bearer(user, password, oauthBearer, target);
  }
  if (!type.empty() && !EqualsNoCase(type.c_str(), "login")) {
    return Fail("invalid AUTH Type ", type.substr(0, kAuthDetailCut).c_str());
  }
  Send("AUTH LOGIN\r\n");
  bool ok = Check(334) == 0;
  if (ok) SendSecret(Base64Line(user), 0), ok = Check(334) == 0;
  if (ok) SendSecret(Base64Line(password), 0), ok = Check(235) == 0;
  if (!ok) return Fail("AUTH LOGIN error ", std::string(reply_).substr(0, kAuthDetailCut).c_str());
  return 1;
}

int Session::MayOffer(const char* mechanism, bool bearer) {
  const bool secured = net::TlsFor(socket_->sock) != nullptr;
  if (offers_.OffersAuth(mechanism) && (secured || !bearer)) return 1;
  if (!secured && offers_.startTls) return Fail("the server offers this login only after STARTTLS");
  // A bearer token is as good as the password for whoever reads it.
  if (bearer && !secured) return Fail("AUTH ", (std::string(mechanism) + " only over TLS").c_str());
  return Fail("AUTH ", (std::string(mechanism) + " not offered by the server").c_str());
}

int Session::CramMd5(const std::string& user, const std::string& password) {
  Send("AUTH CRAM-MD5\r\n");
  ReadLine();
  if (std::strncmp(reply_, "334", 3) != 0) {
    return Fail("AUTH CRAM-MD5 error ", std::string(reply_).substr(0, kAuthDetailCut).c_str());
  }
  // The challenge follows the code on the same line, or comes on the next.
  if (std::strlen(reply_) >= 5) {
    std::memmove(reply_, reply_ + 4, std::strlen(reply_ + 4) + 1);
  } else {
    ReadLine();
  }
  const char* challenge = reply_;
  while (*challenge == ' ') ++challenge;
  char answer[kCramResponseArea];
  CramMd5Response(challenge, user.c_str(), password.c_str(), answer);
  SendSecret(std::string(answer) + "\r\n", 0);
  ReadLine();
  if (std::strncmp(reply_, "235", 3) != 0) {
    return Fail("AUTH CRAM-MD5 error ", std::string(reply_).substr(0, kAuthDetailCut).c_str());
  }
  return 1;
}

int Session::Plain(const std::string& user, const std::string& password) {
  SendSecret("AUTH PLAIN " + Base64Line(PlainAnswer(user, password)), 11);
  if (Check(235) != 0) return Fail("AUTH PLAIN error ", std::string(reply_).substr(0, kAuthDetailCut).c_str());
  return 1;
}

int Session::Bearer(const std::string& user, const std::string& secret, bool oauthBearer, const ServerText& target) {
  const char* mechanism = oauthBearer ? "OAUTHBEARER" : "XOAUTH2";
  auto attempt = [&](const oauth::Bearer& bearer, std::string* details) {
    if (!XOAuth2FieldsValid(bearer.user, bearer.token)) return Fail("SMTP AUTH password invalid"), -1;
    const std::string answer = oauthBearer ? OAuthBearerAnswer(bearer.user, target.host, target.port, bearer.token)
                                           : XOAuth2Answer(bearer.user, bearer.token);
    return BearerOnce(mechanism, answer, oauthBearer ? kOAuthBearerDummy : "", details);
  };
  std::string details, why;
  const int result = oauth::BearerLogIn(user, secret, attempt, &details, &why);
  if (result != 0) return result > 0 ? 1 : 0;
  if (!why.empty()) return Fail(why.c_str());
  return Fail((std::string("AUTH ") + mechanism + " error ").c_str(), details.substr(0, kAuthDetailCut).c_str());
}

int Session::BearerOnce(const char* mechanism, const std::string& answer, const char* dummy, std::string* details) {
  const std::string command = std::string("AUTH ") + mechanism + " ";
  SendSecret(command + Base64Line(answer), command.size());
  ReadLine();
  if (std::strncmp(reply_, "235", 3) == 0) return 1;
  if (std::strncmp(reply_, "334", 3) == 0) {
    // The refusal comes as a challenge holding the server's reasons; the
    // mechanism answers it (XOAUTH2 with an empty line, OAUTHBEARER with
    // ^A) and the server ends with 535.
    *details = DecodedChallenge(reply_ + 3, kReplyArea);
    Send(*dummy != '\0' ? Base64Line(dummy) : "\r\n");
    ReadLine();
    return 0;
  }
  *details = reply_;
  return 0;
}

int Session::Pipeline(const std::vector<Command>& commands) {
  for (size_t begin = 0; begin < commands.size(); begin += kPipelineWindow) {
    const size_t end = std::min(commands.size(), begin + kPipelineWindow);
    std::string lines;
    for (size_t i = begin; i < end; ++i) lines += commands[i].line + "\r\n";
    Send(lines);
    for (size_t i = begin; i < end; ++i) {
      const Command& command = commands[i];
      int verdict = CheckWhole(command.expected);
      // DATA answered by a 250 is taken, as it always was.
      if (verdict == 0 || (verdict == 1 && command.expected == 354 && std::strncmp(reply_, "250", 3) == 0)) continue;
      Fail(reply_, command.refusal.c_str(), kJudgedReplyCut);
      // The replies still owed keep the connection in step. A DATA taken
      // after a refusal has the server wait for a message that must not
      // come: the connection goes instead, as it does when out of step.
      bool inStep = verdict != kReplyEndless && answered_;
      for (size_t j = i + 1; inStep && j < end; ++j) {
        verdict = CheckWhole(commands[j].expected);
        inStep = verdict != kReplyEndless && answered_ &&
                 !(commands[j].expected == 354 && std::strncmp(reply_, "354", 3) == 0);
      }
      if (!inStep) {
        ForgetExtensions(*socket_);
        socket_->Close();
      }
      return 0;
    }
  }
  return 1;
}

void Session::OpenCopy(const std::string& folder, const platform::LocalTime& time) {
  platform::OpenOptions options;
  options.access = platform::Access::Write;
  options.disposition = platform::Disposition::CreateNew;
  options.share = platform::Share::Read;
  for (int counter = time.second; counter < 100000; ++counter) {
    std::string name = SaveCopyName(folder, time, counter);
    if (name.size() > kMaxSaveName) return;  // no copy rather than a cut name
    // A file or a link (followed by nothing) takes the name.
    auto taken = [&] {
      const int kind = platform::NameKind(name.c_str());
      return kind == 1 || kind == 2;
    };
    if (taken()) continue;
    copy_ = platform::OpenFile(name.c_str(), options);
    // A copy made at the same moment by another sender takes the next name.
    if (copy_ != platform::kInvalidFile || !taken()) return;
  }
}

// The text behind the first entry that begins with prefix, or null.
const char* OptionValue(const char* const* entries, int count, const char* prefix) {
  for (int i = 0; i < count; ++i) {
    if (entries[i] != nullptr && StartsWithNoCase(entries[i], prefix)) return entries[i] + std::strlen(prefix);
  }
  return nullptr;
}

// The address as the envelope carries it: inside angle brackets.
std::string EnvelopeAddress(const std::string& address) {
  return !address.empty() && address[0] == '<' ? address : "<" + address + ">";
}

// The size of a file, or -1 when it cannot be opened.
int64_t FileBytes(const char* path) {
  platform::FileHandle file = platform::OpenForReading(path, platform::Share::Read);
  if (file == platform::kInvalidFile) return -1;
  const int64_t bytes = platform::FileSize(file);
  platform::CloseFile(file);
  return bytes;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A bcc file line (host text) as the envelope takes it in a UTF-8 mail.
std::string BccAddressText(const char* line) {
  std::string text;
  if (!host::ToCodePage(65001, line, std::strlen(line), &text)) text = line;
  return text;
}

// True when an envelope address of the mail is not ASCII: the sender's, a
// recipient's or a bcc file's.
bool HasAddressBeyondAscii(const char* from, const char* const* entries, int count, const int* kinds,
                           int flags) {
  if (!IsAscii(SmtpAddress(from))) return true;
  for (int i = 0; i < count; ++i) {
    if (entries[i] == nullptr || kinds[i] == kRecipientReplyTo || kinds[i] == kRecipientLine ||
        kinds[i] == kRecipientToOnly) {
      continue;
    }
    if (!IsAscii(SmtpAddress(entries[i]))) return true;
  }
  if (flags & kSendBccFile) {
    if (const char* path = OptionValue(entries, count, ">#bcc ")) {
      MappedTextFile bcc;
      bcc.Open(path);
      while (const char* line = bcc.NextLine()) {
        if (*line != '\0' && *line != '#' && !IsAscii(line)) return true;
      }
    }
  }
  return false;
}

int Session::Run(const char* server, const char* const* entries, int entryCount, const int* kinds,
                 const char* from, const char* subject, const char* text, const char* messageFile,
                 int flags, const char* login) {
  ServerText target;
  if (!ServerTextFits(server)) return Fail("Invalid Server field");
  if (!ParseServerText(server, &target)) return Fail("Invalid port number");
  if (!target.tlsFieldValid) return Fail("Invalid TLS field");
  // A line break in the HELO name would start a command of its own.
  if (HasLineBreak(target.heloName.c_str())) return Fail("BAD Server or TO field");
  if (HasLineBreak(login)) return Fail("SMTP AUTH password invalid");

  const bool utf8 = (flags & kSendUtf8) != 0;
  // An address beyond ASCII needs a server that takes SMTPUTF8 (RFC 6531).
  const bool needSmtpUtf8 = utf8 && HasAddressBeyondAscii(from, entries, entryCount, kinds, flags);

  if (!socket_->IsConnected()) {
    int result = socket_->Connect(const_cast<char*>(target.host.c_str()), target.port, target.timeoutSeconds);
    if (result != 0) {
      char message[64];
      std::snprintf(message, sizeof message, "Cant connect Server %ld", static_cast<long>(result));
      return Fail(message);
    }
    if (target.tls != TlsMode::kNone) {
      net::NeedTls(*socket_, target.tls == TlsMode::kImplicit ? net::TlsWord::kTls : net::TlsWord::kStartTls);
    }
    if (target.tls == TlsMode::kImplicit && !Secure(target.host)) return 0;
    if (!Greet(target, login != nullptr || needSmtpUtf8)) {
      // A secured session that failed to come up leaves no connection: a
      // batch connects afresh for its next message instead of sending it
      // in the clear.
      if (target.tls != TlsMode::kNone) socket_->Close();
      return 0;
    }
    if (login != nullptr && !LogIn(login, target)) return 0;
  } else if (needSmtpUtf8) {
    // A connection in use tells nothing of its extensions: ask again (a
    // new EHLO starts the mail transaction afresh).
    if (!Hello(true, HeloName(target))) return 0;
  } else {
    offers_ = RememberedExtensions(*socket_);
  }
  if (needSmtpUtf8 && !offers_.smtpUtf8) return Fail("server offers no SMTPUTF8 for an address beyond ASCII");

  const std::string sender = SmtpAddress(from);
  if (sender.find('<') == std::string::npos && sender.size() > kMaxPlainAddress) {
    return Fail("FROM field too long");
  }
  if (HasLineBreak(sender.c_str())) return Fail("FROM field invalid");
  const platform::LocalTime now = platform::Now();
  const std::string idText = MessageIdText(sender);
  const std::string messageId = MessageIdLine(now, idText);

  // The envelope in order; an address found bad here ends it, and the
  // commands before it still go out (a server refusal comes first).
  std::vector<Command> envelope;
  envelope.push_back({"MAIL FROM: " + EnvelopeAddress(sender) + (needSmtpUtf8 ? " SMTPUTF8" : ""), " from " + idText,
                      250});
  std::string badAddress;
  VCStr toList, ccList, replyTo;
  int lineEntries = 0;
  for (int i = 0; i < entryCount && badAddress.empty(); ++i) {
    const char* entry = entries[i];
    if (entry == nullptr) continue;
    const int kind = kinds[i];
    if (kind == kRecipientTo || kind == kRecipientToOnly || kind == kRecipientCc) {
      VCStr& list = kind == kRecipientCc ? ccList : toList;
      list.AddStr(",\r\n  ");
      list.AddStr(entry);
    } else if (kind == kRecipientReplyTo) {
      replyTo.AddStr(entry);
    } else if (kind == kRecipientLine) {
      ++lineEntries;
    }
    if (kind == kRecipientReplyTo || kind == kRecipientLine || kind == kRecipientToOnly) continue;
    const std::string address = SmtpAddress(entry);
    if ((address.find('<') == std::string::npos && address.size() > kMaxPlainAddress) ||
        HasLineBreak(address.c_str())) {
      badAddress = address;
      break;
    }
    envelope.push_back({"RCPT TO: " + EnvelopeAddress(address), " to " + address, 250});
  }

  if ((flags & kSendBccFile) && badAddress.empty()) {
    if (const char* path = OptionValue(entries, entryCount, ">#bcc ")) {
      MappedTextFile bcc;
      bcc.Open(path);
      while (const char* line = bcc.NextLine()) {
        if (*line == '\0' || *line == '#') continue;
        const std::string text = utf8 ? BccAddressText(line) : std::string(line);
        envelope.push_back({"RCPT TO: " + EnvelopeAddress(text), " to " + std::string(line), 250});
      }
    }
  }

  // The generated lines and a short text go out in one write: one packet,
  // and one record under TLS, instead of one for each line.
  std::string head;
  if (toList.GetLength() > 0) head.append("To: " + std::string(toList.GetBuffer() + 5) + "\r\n");
  if (ccList.GetLength() > 0) head.append("Cc: " + std::string(ccList.GetBuffer() + 5) + "\r\n");
  if (replyTo.GetLength() > 0) head.append("Reply-To: " + std::string(replyTo.GetBuffer()) + "\r\n");
  bool ownMessageId = true;
  for (int i = 0; lineEntries > 0 && i < entryCount; ++i) {
    const char* entry = entries[i];
    if (entry == nullptr || kinds[i] != kRecipientLine || entry[0] != '>' || entry[1] == '#') continue;
    if (StartsWithNoCase(entry + 1, "content-type")) continue;
    if (StartsWithNoCase(entry + 1, "message-id")) ownMessageId = false;
    head.append(std::string(entry + 1) + "\r\n");
  }
  if (ownMessageId) head.append(messageId);
  if (!(flags & kSendTransfer)) {
    head.append(FormatDateHeader());
    head.append("From: " + std::string(from) + "\r\n");
    if (subject != nullptr) head.append("Subject: " + std::string(subject) + "\r\n");
  }
  if (text != nullptr && std::strlen(text) < kJoinedText) {
    head.append(text);
    text = nullptr;
  }
  if (offers_.size) {
    // Declared, a message over the server's limit is refused before its
    // upload.
    const int64_t fileBytes = messageFile != nullptr ? FileBytes(messageFile) : 0;
    if (fileBytes >= 0) {
      const int64_t bytes = static_cast<int64_t>(head.size() + (text != nullptr ? std::strlen(text) : 0)) + fileBytes;
      envelope[0].line += " SIZE=" + std::to_string(bytes);
    }
  }
  if (badAddress.empty()) envelope.push_back({"DATA", " data", 354});

  if (offers_.pipelining) {
    if (!Pipeline(envelope)) return 0;
  } else {
    for (const Command& command : envelope) {
      Send(command.line + "\r\n");
      if (command.expected == 354) break;
      if (Check(250) != 0) return Fail(reply_, command.refusal.c_str(), kJudgedReplyCut);
    }
    if (badAddress.empty()) {
      const int dataVerdict = Check(354);
      if (dataVerdict == kReplyEndless || (dataVerdict != 0 && std::strncmp(reply_, "250", 3) != 0)) {
        return Fail(reply_, " data", kJudgedReplyCut);
      }
    }
  }
  if (!badAddress.empty()) return Fail("TO field invalid ", badAddress.c_str(), kJudgedReplyCut);
  const bool dataAccepted = std::strncmp(reply_, "354", 3) == 0;

  if (flags & kSendSaveCopy) {
    if (const char* folder = OptionValue(entries, entryCount, ">#save ")) OpenCopy(folder, now);
  }

  // The message itself: traced by its first lines.
  net::TraceBody body;
  SendData(head);
  if (text != nullptr) SendData(text, std::strlen(text));

  if (messageFile != nullptr) {
    platform::FileHandle file = platform::OpenForReading(messageFile, platform::Share::Read);
    // The data is not ended: the server drops the incomplete message.
    if (file == platform::kInvalidFile) return Fail("cannot open mail tempfile");
    char piece[kFilePiece];
    long n;
    while ((n = platform::ReadFile(file, piece, sizeof piece)) > 0) SendData(piece, static_cast<size_t>(n));
    platform::CloseFile(file);
    if (n < 0) return Fail("cannot read mail tempfile");
  }

  body.End();
  if (!dataAccepted) {
    // DATA took an earlier reply (a greeting of two lines puts every reply
    // one step late): its own 354 comes now.
    const int late = Check(250);
    if (late == kReplyEndless || (late != 0 && std::strncmp(reply_, "354", 3) != 0)) {
      Send("QUIT\r\n");
      return Fail(reply_);
    }
  }
  Send("\r\n.\r\n");
  CloseCopy();
  // The server's verdict on the message decides: a refusal is no success.
  if (Check(250) != 0) return Fail(reply_);
  return 1;
}

}  // namespace

int RunSmtpSession(const char* server, const char* const* entries, int entryCount,
                   const int* kinds, const char* from, const char* subject, const char* text,
                   const char* messageFile, int flags, const char* login, char* error,
                   VSocket* socket) {
  if (error == nullptr) return 0;
  if (socket == nullptr) {
    SetSendError(error, "no socket");
    return 0;
  }
  Session session(socket, error);
  return session.Run(server, entries, entryCount, kinds, from != nullptr ? from : "", subject, text,
                     messageFile, flags, login);
}

bool EnvelopeBeyondAscii(const char* from, const char* const* entries, int count, const int* kinds, int flags) {
  return HasAddressBeyondAscii(from, entries, count, kinds, flags);
}
