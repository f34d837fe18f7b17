// The SMTP conversation, step after step, in the order the server sees it.
#include "send/smtp_session.h"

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
#include "platform/host_text.h"
#include "send/errors.h"
#include "send/smtp_text.h"

namespace {

constexpr int kReplyArea = 4096;
constexpr size_t kJudgedReplyCut = 79;
constexpr size_t kAuthDetailCut = 60;
constexpr size_t kFilePiece = 4095;
constexpr size_t kJoinedText = 65536;  // a text this long goes out on its own
constexpr int kCramResponseArea = 1024;  // the answer of the longest user name fits

constexpr int kReplyEndless = 2;

// Reads the reply's next line: 0 accepted (its code is expected, or it is a
// 220 line), 1 refused, kReplyEndless when the reply went past its bound
// (reply then holds its first line). A reply that never came reads "time
// out".
int CheckReply(ReplyReader& reader, char* reply, int expected) {
  int code = reader.NextLine(reply, kReplyArea);
  reply[kJudgedReplyCut] = '\0';
  if (code == kReplyTooLong) return kReplyEndless;
  if (std::atoi(reply) == expected) return 0;
  if (std::strncmp(reply, "220", 3) == 0) return 0;
  if (reply[0] == '\0') std::strcpy(reply, "time out");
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
  // One line read as it stands, within the bound of a reply.
  void ReadLine() {
    ReplyReader reply(socket_);
    reply.NextLine(reply_, kReplyArea);
  }

  // withEhlo: EHLO, for a login or an extension the mail needs.
  int Greet(const ServerText& server, bool withEhlo);
  std::string HeloName(const ServerText& server);
  // EHLO (extended) or HELO with the name, and the reply's lines.
  int Hello(bool extended, std::string name);
  void NoteCapability();
  // EHLO and STARTTLS, the lines that go out before the TLS session.
  int AskStartTls(const std::string& name);
  // The TLS handshake on the connected socket; 0 with its error text and
  // the connection closed.
  int Secure(const std::string& host);
  int LogIn(const char* login);
  int Plain(const std::string& user, const std::string& password);
  int XOAuth2(const std::string& user, const std::string& token);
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
  bool offersStartTls_ = false;
  bool offersSmtpUtf8_ = false;
};

int Session::Greet(const ServerText& server, bool withEhlo) {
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
  if (server.tls != TlsMode::kStartTls) return Hello(withEhlo, name);
  if (!AskStartTls(name) || !Secure(server.host)) return 0;
  // What the server said in the clear counts for nothing now.
  return Hello(true, name);
}

int Session::AskStartTls(const std::string& name) {
  net::UpgradeLines upgrade(*socket_);
  // STARTTLS is an extension: only EHLO learns whether the server has it.
  if (!Hello(true, name)) return 0;
  if (!offersStartTls_) return Fail("STARTTLS not offered");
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

int Session::Hello(bool extended, std::string name) {
  offersStartTls_ = false;
  offersSmtpUtf8_ = false;
  const char* tilde = host::FindChar(name.c_str(), '~');
  std::string commandName = tilde != nullptr ? std::string(tilde + 1) : name;
  Send(std::string(extended ? "EHLO " : "HELO ") + commandName + "\r\n");
  ReplyReader reply(socket_);
  int verdict = Check(reply, 250);
  if (verdict == 1) {
    if (std::strncmp(reply_, "501", 3) != 0) return Fail(reply_, ("helo " + name).c_str(), kJudgedReplyCut);
    name = "VEXOR.DLL";
    Send("HELO VEXOR.DLL\r\n");
    reply = ReplyReader(socket_);
    verdict = Check(reply, 250);
  } else {
    NoteCapability();
  }
  // The further lines of a reply of several lines, such as EHLO's list.
  while (verdict != kReplyEndless && std::strlen(reply_) >= 4 && reply_[3] == '-') {
    verdict = Check(reply, 250);
    NoteCapability();
  }
  if (verdict == kReplyEndless || (std::strncmp(reply_, "250", 3) != 0 && std::strncmp(reply_, "220", 3) != 0)) {
    return Fail(reply_, ("helo " + name).c_str(), kJudgedReplyCut);
  }
  return 1;
}

void Session::NoteCapability() {
  if (std::strncmp(reply_, "250", 3) != 0 || std::strlen(reply_) < 4) return;
  std::string word(reply_ + 4);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  if (EqualsNoCase(word.c_str(), "STARTTLS")) offersStartTls_ = true;
  if (EqualsNoCase(word.c_str(), "SMTPUTF8")) offersSmtpUtf8_ = true;
}

int Session::Secure(const std::string& host) {
  std::string why;
  if (net::StartTls(*socket_, host.c_str(), &why)) return 1;
  socket_->Close();
  return Fail(why.c_str());
}

std::string Base64Line(const std::string& text) { return SaslBase64(text) + "\r\n"; }

int Session::LogIn(const char* login) {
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
  if (!type.empty() && EqualsNoCase(type.c_str(), "plain")) return Plain(user, password);
  if (!type.empty() && EqualsNoCase(type.c_str(), "xoauth2")) return XOAuth2(user, password);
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

int Session::XOAuth2(const std::string& user, const std::string& token) {
  if (!XOAuth2FieldsValid(user, token)) return Fail("SMTP AUTH password invalid");
  SendSecret("AUTH XOAUTH2 " + Base64Line(XOAuth2Answer(user, token)), 13);
  ReadLine();
  if (std::strncmp(reply_, "235", 3) == 0) return 1;
  if (std::strncmp(reply_, "334", 3) == 0) {
    // The refusal comes as a challenge holding the server's reasons; the
    // mechanism answers it with an empty line and the server ends with 535.
    std::string details = DecodedChallenge(reply_ + 3, kAuthDetailCut);
    Send("\r\n");
    ReadLine();
    return Fail("AUTH XOAUTH2 error ", details.c_str());
  }
  return Fail("AUTH XOAUTH2 error ", std::string(reply_).substr(0, kAuthDetailCut).c_str());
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
    if (login != nullptr && !LogIn(login)) return 0;
  } else if (needSmtpUtf8) {
    // A connection in use tells nothing of its extensions: ask again (a
    // new EHLO starts the mail transaction afresh).
    if (!Hello(true, HeloName(target))) return 0;
  }
  if (needSmtpUtf8 && !offersSmtpUtf8_) return Fail("server offers no SMTPUTF8 for an address beyond ASCII");

  const std::string sender = SmtpAddress(from);
  if (sender.find('<') == std::string::npos && sender.size() > kMaxPlainAddress) {
    return Fail("FROM field too long");
  }
  if (HasLineBreak(sender.c_str())) return Fail("FROM field invalid");
  Send("MAIL FROM: " + sender + (needSmtpUtf8 ? " SMTPUTF8" : "") + "\r\n");
  const platform::LocalTime now = platform::Now();
  const std::string idText = MessageIdText(sender);
  const std::string messageId = MessageIdLine(now, idText);
  if (Check(250) != 0) return Fail(reply_, (" from " + idText).c_str(), kJudgedReplyCut);

  VCStr toList, ccList, replyTo;
  int lineEntries = 0;
  for (int i = 0; i < entryCount; ++i) {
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
      return Fail("TO field invalid ", address.c_str(), kJudgedReplyCut);
    }
    Send("RCPT TO: " + address + "\r\n");
    if (Check(250) != 0) return Fail(reply_, (" to " + address).c_str(), kJudgedReplyCut);
  }

  if (flags & kSendBccFile) {
    if (const char* path = OptionValue(entries, entryCount, ">#bcc ")) {
      MappedTextFile bcc;
      bcc.Open(path);
      while (const char* line = bcc.NextLine()) {
        if (*line == '\0' || *line == '#') continue;
        const std::string text = utf8 ? BccAddressText(line) : std::string(line);
        const std::string address = text[0] == '<' ? text : "<" + text + ">";
        Send("RCPT TO: " + address + "\r\n");
        if (Check(250) != 0) return Fail(reply_, (" to " + std::string(line)).c_str(), kJudgedReplyCut);
      }
    }
  }

  Send("DATA\r\n");
  const int dataVerdict = Check(354);
  if (dataVerdict == kReplyEndless || (dataVerdict != 0 && std::strncmp(reply_, "250", 3) != 0)) {
    return Fail(reply_, " data", kJudgedReplyCut);
  }
  const bool dataAccepted = std::strncmp(reply_, "354", 3) == 0;

  if (flags & kSendSaveCopy) {
    if (const char* folder = OptionValue(entries, entryCount, ">#save ")) OpenCopy(folder, now);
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
