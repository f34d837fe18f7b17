// The POP3 conversation (RFC 1939): argument checks, connection, login,
// one command, QUIT.
#include "receive/pop3_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/sasl.h"
#include "foundation/ascii_case.h"
#include "foundation/com_values.h"
#include "foundation/text_files.h"
#include "net/server_address.h"
#include "net/tls.h"
#include "net/vsocket.h"
#include "oauth/bearer.h"
#include "platform/platform.h"
#include "receive/handlers.h"
#include "receive/mailbox.h"
#include "receive/pop3_link.h"
#include "receive/receive_checks.h"
#include "receive/server_connect.h"
#include "receive/uid_names.h"

namespace {

constexpr size_t kGreetingCut = 511;
constexpr int kPop3Port = 110;

class Conversation {
 public:
  // The empty greeting fails the '+' test in Run if the read stores nothing.
  Conversation(VSocket* socket, char* error) : link_(socket, error) { greeting_[0] = '\0'; }

  int Run(const char* server, char* user, const char* password, const char* command, const char* folder,
          SavedItems& out);

 private:
  // The TLS handshake on the connected socket; false with the error text.
  bool Secure(const std::string& host);
  // STLS (RFC 2595), then the handshake.
  bool StartTls(const std::string& host);
  bool LogIn(char* user, const char* password, const ServerAddress& address);
  bool UserPass(const char* user, const char* password);
  // AUTH PLAIN and AUTH XOAUTH2 (RFC 5034) with the answer given at once.
  bool Plain(const char* user, const char* password);
  // XOAUTH2 or OAUTHBEARER with the token (or "@NAME"), renewed and tried
  // once more when the server says it is invalid or expired.
  bool Bearer(const char* user, const char* secret, bool oauthBearer, const ServerAddress& address);
  // One AUTH with a bearer answer; false with the server's reasons.
  bool BearerOnce(const char* mechanism, const std::string& answer, const char* dummy, std::string* details);
  // Whether CAPA offers the SASL mechanism on this connection; false with
  // the error text, before anything of the login went out. A bearer token
  // goes inside TLS only.
  bool Offered(const char* mechanism, bool bearer);
  int Dispatch(const char* command, const char* folder, SavedItems& out);

  Pop3Link link_;
  char greeting_[kStatusReplyArea];
  bool secure_ = false;  // TLS from the first byte or after STLS
  // Set through SaveAll when the message count was refused; Run then ends without QUIT.
  bool skipQuit_ = false;
};

int Conversation::Run(const char* server, char* user, const char* password, const char* command,
                      const char* folder, SavedItems& out) {
  ServerAddress address;
  if (!ConnectToServer(*link_.socket, link_, server, kPop3Port, &address)) return 0;
  if (address.tls == TlsMode::kImplicit && !Secure(address.host)) return 0;
  link_.Read(greeting_, sizeof greeting_);
  if (greeting_[0] != '+') {
    link_.Fail("POP3 error ", greeting_);
    return 0;
  }
  if (address.tls == TlsMode::kStartTls && !StartTls(address.host)) {
    link_.socket->Close();  // nothing more goes over it in the clear
    return 0;
  }
  secure_ = address.tls != TlsMode::kNone;
  if (!LogIn(user, password, address)) return 0;
  int count = Dispatch(command, folder, out);
  if (!skipQuit_) {
    char reply[kStatusReplyArea];
    link_.Ask("QUIT", reply, sizeof reply);
  }
  return count;
}

bool Conversation::Secure(const std::string& host) {
  std::string why;
  if (net::StartTls(*link_.socket, host.c_str(), &why)) return true;
  link_.socket->Close();
  link_.Fail(why.c_str());
  return false;
}

bool Conversation::StartTls(const std::string& host) {
  char reply[kStatusReplyArea];
  bool ready;
  {
    // The block ends this object's life once STLS is answered, before the unread bytes are checked
    // and the handshake begins.
    net::UpgradeLines upgrade(*link_.socket);
    ready = link_.Ask("STLS", reply, sizeof reply);
  }
  if (!ready) {
    link_.Fail("STLS refused ", reply);
    return false;
  }
  // Anything behind the go-ahead came before the handshake, so an attacker
  // could have put it there to be read as the encrypted session's replies.
  if (net::HasUnreadBytes(*link_.socket)) {
    link_.Fail("STLS reply followed by unexpected bytes");
    return false;
  }
  return Secure(host);
}

bool Conversation::Offered(const char* mechanism, bool bearer) {
  std::vector<std::string> lines;
  bool offered = false, startTls = false;
  if (AskCapabilities(link_, &lines)) {
    for (const std::string& line : lines) {
      if (EqualsNoCase(line.c_str(), "STLS")) startTls = true;
      if (!StartsWithNoCase(line.c_str(), "SASL ")) continue;
      // "SASL PLAIN XOAUTH2": the mechanisms, blank-separated.
      for (size_t at = 5; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (EqualsNoCase(line.substr(at, end - at).c_str(), mechanism)) offered = true;
        at = end + 1;
      }
    }
  }
  const std::string error = std::string("AUTH ") + mechanism + " error ";
  if ((offered && (secure_ || !bearer))) return true;
  if (!secure_ && startTls) {
    link_.Fail(error.c_str(), "the server offers this login only after STARTTLS");
  } else if (!secure_ && bearer) {
    link_.Fail(error.c_str(), "a token goes over TLS only");
  } else {
    link_.Fail(error.c_str(), "the server does not offer it");
  }
  return false;
}

bool Conversation::Plain(const char* user, const char* password) {
  if (!Offered("PLAIN", false)) return false;
  char reply[kStatusReplyArea];
  if (!link_.Ask("AUTH PLAIN " + SaslBase64(PlainAnswer(user, password)), reply, sizeof reply, 11)) {
    link_.Fail("AUTH PLAIN error ", reply);
    return false;
  }
  return true;
}

bool Conversation::Bearer(const char* user, const char* secret, bool oauthBearer, const ServerAddress& address) {
  const char* mechanism = oauthBearer ? "OAUTHBEARER" : "XOAUTH2";
  if (!Offered(mechanism, true)) return false;
  auto attempt = [&](const oauth::Bearer& bearer, std::string* details) {
    if (!XOAuth2FieldsValid(bearer.user, bearer.token)) {
      link_.Fail("POP3 error ", "the token holds a control character");
      return -1;
    }
    const std::string answer = oauthBearer ? OAuthBearerAnswer(bearer.user, address.host, address.port, bearer.token)
                                           : XOAuth2Answer(bearer.user, bearer.token);
    return BearerOnce(mechanism, answer, oauthBearer ? kOAuthBearerDummy : "", details) ? 1 : 0;
  };
  std::string details, why;
  const int result = oauth::BearerLogIn(user, secret, attempt, &details, &why);
  if (result != 0) return result > 0;
  if (!why.empty()) {
    link_.Fail(why.c_str());
  } else {
    link_.Fail((std::string("AUTH ") + mechanism + " error ").c_str(), details.substr(0, kQuotedReply).c_str());
  }
  return false;
}

bool Conversation::BearerOnce(const char* mechanism, const std::string& answer, const char* dummy,
                              std::string* details) {
  char reply[kStatusReplyArea];
  const std::string command = std::string("AUTH ") + mechanism + " ";
  link_.Send(command + SaslBase64(answer), command.size());
  link_.Read(reply, sizeof reply);
  if (std::strncmp(reply, "+OK", 3) == 0) return true;
  if (reply[0] == '+') {
    // The refusal comes as a challenge holding the server's reasons; the
    // mechanism answers it (XOAUTH2 with an empty line, OAUTHBEARER with
    // ^A) and the server ends with -ERR.
    *details = DecodedChallenge(reply + 1, sizeof reply);
    link_.Ask(*dummy != '\0' ? SaslBase64(dummy) : "", reply, sizeof reply);
    return false;
  }
  *details = reply;
  return false;
}

bool Conversation::LogIn(char* user, const char* password, const ServerAddress& address) {
  // "p ", "x " and "o " in front of the password choose AUTH PLAIN, XOAUTH2
  // and OAUTHBEARER (the password is then the access token, or "@NAME" for
  // an account's), as "a " and "A " choose APOP.
  if ((password[0] == 'p' || password[0] == 'x' || password[0] == 'o') && password[1] == ' ') {
    link_.TakeCallback(user);
    if (password[0] == 'p') return Plain(user, password + 2);
    return Bearer(user, password + 2, password[0] == 'o', address);
  }
  const bool apop = password[1] == ' ' && (password[0] == 'a' || password[0] == 'A');
  const bool apopOnly = apop && password[0] == 'A';
  // Only the APOP marker is taken off: any other password goes whole.
  const char* proper = apop ? password + 2 : password;
  link_.TakeCallback(user);
  if (!apop) return UserPass(user, proper);

  std::string greeting(greeting_);
  if (greeting.size() > kGreetingCut + 1) greeting.resize(kGreetingCut);
  const size_t open = greeting.find('<');
  const size_t close = open == std::string::npos ? open : greeting.find('>', open);
  if (close == std::string::npos) {
    if (!apopOnly) return UserPass(user, proper);
    link_.Fail("POP3 error ", " no APOP supported");
    return false;
  }
  const std::string stamp = greeting.substr(open, close - open + 1) + proper;
  char digest[33];
  Md5Hex(stamp.c_str(), digest);
  char reply[kStatusReplyArea];
  if (link_.Ask(std::string("APOP ") + user + " " + digest, reply, sizeof reply, 6 + std::strlen(user))) return true;
  if (!apopOnly) return UserPass(user, proper);
  link_.Fail("APOP error ", reply);
  return false;
}

bool Conversation::UserPass(const char* user, const char* password) {
  char reply[kStatusReplyArea];
  // PASS is sent only once USER is accepted, so reply holds the answer of whichever command was
  // refused.
  if (!link_.Ask(std::string("USER ") + user, reply, sizeof reply) ||
      !link_.Ask(std::string("PASS ") + password, reply, sizeof reply, 5)) {
    link_.Fail("POP3 error ", reply);
    return false;
  }
  return true;
}

int Conversation::Dispatch(const char* command, const char* folder, SavedItems& out) {
  if (EqualsNoCase(command, "STAT")) {
    char reply[kStatusReplyArea];
    if (!link_.Ask("STAT", reply, sizeof reply)) {
      link_.Fail("POP3 error ", reply);
      return 0;
    }
    out.Add(link_, DuplicateArrayString(std::strlen(reply) >= 4 ? reply + 4 : ""));
    return out.count();
  }
  const bool list = StartsWithNoCase(command, "LIST");
  if (list || StartsWithNoCase(command, "SIZE") || StartsWithNoCase(command, "UIDL")) {
    long n = 0, m = 0;
    if (command[4] == ' ') CommandNumbers(command, &n, &m);
    const int first = static_cast<int>(n), last = static_cast<int>(m);
    return out.Fill(link_, [&](char** items) {
      if (list) return ListHeaders(link_, first, last, items);
      if (StartsWithNoCase(command, "SIZE")) return ListSizes(link_, first, last, items);
      return ListUids(link_, first, last, items);
    });
  }
  if (StartsWithNoCase(command, "DELU")) {
    DeleteByUid(link_, FileNameToUid(command + 5));
    return 0;
  }
  const bool save = StartsWithNoCase(command, "SAVE ");
  const bool saveDelete = StartsWithNoCase(command, "SAVD ");
  if (save || saveDelete || StartsWithNoCase(command, "DELE ")) {
    long n, m;
    CommandNumbers(command, &n, &m);
    if (m == 0) m = n;
    const int first = static_cast<int>(n), last = static_cast<int>(m);
    if (save || saveDelete) {
      Pop3Mailbox box(link_);
      return SaveRange(box, first, last, folder, saveDelete, out);
    }
    DeleteMessages(link_, first, last);
    return 0;
  }
  const bool saveAllDelete = EqualsNoCase(command, "SAVEALLD");
  if (saveAllDelete || EqualsNoCase(command, "SAVEALL")) {
    Pop3Mailbox box(link_);
    return SaveAll(box, folder, saveAllDelete, out, &skipQuit_);
  }
  return 0;
}

// VPOP3 and VPOP3Each: the checks, then one conversation into out; -1
// when a check failed.
int RunPop3(const char* server, char* user, char* password, char* command, const char* folder, const void* target,
            SavedItems& out, char* error) {
  if (error == nullptr) return -1;
  ReceiveReport report{error};
  char folderText[kFolderArea];
  if (!CheckReceiveArguments({server, user, password, command, folder, static_cast<const int*>(target)}, false,
                             report, folderText)) {
    return -1;
  }
  error[0] = '\0';
  VSocket socket;
  Conversation conversation(&socket, error);
  return conversation.Run(server, user, password, command, folderText, out);
}

}  // namespace

extern "C" VEXOR_API int VEXOR_CDECL VPOP3(const char* server, char* user, char* password, char* command,
                                           const char* folder, int* array, char* error) {
  StringArray* result = reinterpret_cast<StringArray*>(array);
  SavedItems out(result != nullptr ? result->items : nullptr);
  const int count = RunPop3(server, user, password, command, folder, array, out, error);
  if (count < 0) return 0;
  result->count = count;
  return count;
}

extern "C" VEXOR_API int VEXOR_CDECL VPOP3Each(const char* server, char* user, char* password, char* command,
                                               const char* folder, EachItem each, void* context, char* error) {
  SavedItems out(each, context);
  const int count = RunPop3(server, user, password, command, folder, reinterpret_cast<const void*>(each), out, error);
  return count < 0 ? 0 : count;
}
