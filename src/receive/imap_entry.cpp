// The IMAP conversation: argument checks, connection (TLS on connect or
// STARTTLS), login (LOGIN, AUTHENTICATE PLAIN or XOAUTH2), selection, one
// command, LOGOUT.
#include "receive/imap_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "digest/sasl.h"
#include "foundation/ascii_case.h"
#include "foundation/com_values.h"
#include "net/server_address.h"
#include "net/tls.h"
#include "net/vsocket.h"
#include "oauth/bearer.h"
#include "receive/imap_link.h"
#include "receive/imap_mailbox.h"
#include "receive/mailbox.h"
#include "receive/mailbox_names.h"
#include "receive/receive_checks.h"
#include "receive/server_connect.h"
#include "receive/uid_names.h"

namespace {

constexpr int kImapPort = 143;
// Servers may drop an IDLE after 30 minutes (RFC 2177): it ends before 29.
constexpr long kMaxIdleSeconds = 28 * 60;

// One connection from connect to LOGOUT. Run takes the steps in order and stops at the first that
// returns false; Dispatch is reached only when the user is logged in and the capabilities are
// known.
class Conversation {
 public:
  Conversation(VSocket* socket, char* error) : link_(socket, error) {}

  int Run(const char* server, char* user, const char* password, const std::string& mailbox, const char* command,
          const char* folder, SavedItems& out);

 private:
  bool Secure(const std::string& host);
  bool StartTls(const std::string& host);
  bool LogIn(const char* user, const char* password, const ServerAddress& address);
  // XOAUTH2 or OAUTHBEARER with the token (or "@NAME"), renewed and tried
  // once more when the server says it is invalid or expired.
  bool Bearer(const char* user, const char* secret, bool oauthBearer, const ServerAddress& address);
  bool MayAuthenticate(const char* mechanism, bool bearer);
  bool MaySendPassword();
  bool Capabilities();
  int Dispatch(const std::string& mailbox, const char* command, const char* folder, SavedItems& out);

  // Shared by all steps: it carries the socket, the capabilities last heard and the broken flag,
  // which keeps Run from sending LOGOUT over a dead connection.
  ImapLink link_;
  std::string loginStatus_;  // the login's tagged reply
};

// Runs the TLS handshake, for TLS on connect and for STARTTLS alike. After a failure the socket is
// closed and the link marked broken, so no later command can go out in the clear.
bool Conversation::Secure(const std::string& host) {
  std::string why;
  if (net::StartTls(*link_.socket, host.c_str(), &why)) return true;
  link_.socket->Close();
  link_.Fail(why.c_str());
  link_.broken = true;
  return false;
}

bool Conversation::StartTls(const std::string& host) {
  std::string status;
  ImapStatus result;
  {
    // Lives for this one command: its scope ends before the check for unread bytes and the
    // handshake.
    net::UpgradeLines upgrade(*link_.socket);
    result = link_.Command("STARTTLS", &status);
  }
  if (result != ImapStatus::kOk) {
    link_.FailWith("STARTTLS refused ", result, status);
    return false;
  }
  // Anything behind the go-ahead came before the handshake, so an attacker
  // could have put it there to be read as the encrypted session's replies.
  if (net::HasUnreadBytes(*link_.socket)) {
    link_.Fail("STARTTLS reply followed by unexpected bytes");
    return false;
  }
  if (!Secure(host)) return false;
  // What the server offered in the clear may have been changed on the way.
  link_.capabilities.clear();
  return true;
}

// Asks the server only while the list is empty, so clearing link_.capabilities is how other steps
// force a new question.
bool Conversation::Capabilities() {
  if (!link_.capabilities.empty()) return true;
  std::string status;
  ImapStatus result = link_.Command("CAPABILITY", &status);
  if (result == ImapStatus::kOk) return true;
  link_.FailWith("IMAP error ", result, status);
  return false;
}

// Whether a mechanism's credentials may go: offered by the server (AUTH=),
// a bearer token only inside TLS, a password not in the clear where the
// server disables clear-text logins. False with the error text, nothing
// sent.
bool Conversation::MayAuthenticate(const char* mechanism, bool bearer) {
  // TlsFor gives null for a socket without TLS, so this holds for TLS on connect and after
  // STARTTLS alike.
  const bool secured = net::TlsFor(link_.socket->sock) != nullptr;
  // Heeded here only outside TLS, whereas MaySendPassword heeds it in both cases.
  const bool disabled = !secured && link_.Has("LOGINDISABLED");
  // In the clear, with the mechanism offered and no LOGINDISABLED, PLAIN passes, but XOAUTH2 fails
  // at (secured || !bearer).
  if (link_.Has(("AUTH=" + std::string(mechanism)).c_str()) && (secured || !bearer) && !disabled) return true;
  // Tested first, so a server with both STARTTLS and LOGINDISABLED gives the text that tells the
  // user what to change.
  if (!secured && link_.Has("STARTTLS")) {
    link_.Fail("the server offers this login only after STARTTLS");
  } else if (bearer && !secured) {
    // A bearer token is as good as the password for whoever reads it.
    link_.Fail("IMAP error ", (std::string(mechanism) + " only over TLS").c_str());
  } else if (disabled) {
    link_.Fail("IMAP error ", "LOGINDISABLED");
  } else {
    link_.Fail("IMAP error ", (std::string(mechanism) + " not offered by the server").c_str());
  }
  return false;
}

// LOGIN unless the server says it takes no password in the clear.
bool Conversation::MaySendPassword() {
  if (!link_.Has("LOGINDISABLED")) return true;
  if (net::TlsFor(link_.socket->sock) == nullptr && link_.Has("STARTTLS")) {
    link_.Fail("the server offers this login only after STARTTLS");
  } else {
    link_.Fail("IMAP error ", "LOGINDISABLED");
  }
  return false;
}

// The attempt passed to BearerLogIn returns 1 for logged in, 0 for refused, with the server's
// reason in details, and -1 when the token cannot be sent at all. It shares result, status and
// challenge by reference, so the error text at the end describes the last attempt made.
bool Conversation::Bearer(const char* user, const char* secret, bool oauthBearer, const ServerAddress& address) {
  const char* mechanism = oauthBearer ? "OAUTHBEARER" : "XOAUTH2";
  // Before any token is got: none goes where the server would not take it.
  if (!MayAuthenticate(mechanism, true)) return false;
  ImapStatus result = ImapStatus::kNo;
  std::string status, challenge;
  auto attempt = [&](const oauth::Bearer& bearer, std::string* details) {
    // Both mechanisms part their fields with a control character, so one inside the user or token
    // would be read as the start of another field.
    if (!XOAuth2FieldsValid(bearer.user, bearer.token)) {
      link_.Fail("IMAP error ", "the token holds a control character");
      return -1;
    }
    const std::string answer = oauthBearer ? OAuthBearerAnswer(bearer.user, address.host, address.port, bearer.token)
                                           : XOAuth2Answer(bearer.user, bearer.token);
    // A challenge left from the first attempt must not be reported as the reason for the second.
    challenge.clear();
    // After an error challenge the client owes one more line before the tagged reply comes: a
    // dummy answer for OAUTHBEARER, an empty one for XOAUTH2.
    result = link_.Authenticate(mechanism, SaslBase64(answer), &status, &challenge,
                                oauthBearer ? SaslBase64(kOAuthBearerDummy) : std::string());
    if (result == ImapStatus::kOk) return 1;
    *details = DecodedChallenge(challenge.c_str(), challenge.size());
    // A broken connection takes no second attempt.
    if (result == ImapStatus::kBroken) details->clear();
    return 0;
  };
  std::string details, why;
  const int outcome = oauth::BearerLogIn(user, secret, attempt, &details, &why);
  // Run looks in this reply for a capability list, so only a successful one is stored.
  if (outcome > 0) loginStatus_ = status;
  // An attempt that returned -1 has already written its error text; only a refusal goes on to the
  // choice below.
  if (outcome != 0) return outcome > 0;
  // The most telling reason wins: first the one BearerLogIn gives, then the server's challenge,
  // cut to kQuotedReply characters, and last the tagged reply.
  if (!why.empty()) {
    link_.Fail(why.c_str());
  } else if (!challenge.empty()) {
    link_.Fail((std::string(mechanism) + " error ").c_str(), details.substr(0, kQuotedReply).c_str());
  } else {
    link_.FailWith((std::string(mechanism) + " error ").c_str(), result, status);
  }
  return false;
}

bool Conversation::LogIn(const char* user, const char* password, const ServerAddress& address) {
  // A reference, so the reply of a successful PLAIN or LOGIN is left in loginStatus_ for Run.
  std::string& status = loginStatus_;
  std::string challenge;
  ImapStatus result;
  // "p " and "x " in front of the password choose AUTHENTICATE PLAIN and
  // XOAUTH2, as for POP3; any other password goes whole with LOGIN.
  if (password[0] == 'p' && password[1] == ' ') {
    if (!MayAuthenticate("PLAIN", false)) return false;
    // The two characters of the prefix are not part of the password: "p abc" sends "abc".
    result = link_.Authenticate("PLAIN", SaslBase64(PlainAnswer(user, password + 2)), &status, &challenge);
    if (result == ImapStatus::kOk) return true;
    link_.FailWith("IMAP error ", result, status);
    return false;
  }
  // "o " chooses OAUTHBEARER and "x " XOAUTH2; Bearer gets the rest without the prefix.
  if ((password[0] == 'x' || password[0] == 'o') && password[1] == ' ') {
    return Bearer(user, password + 2, password[0] == 'o', address);
  }
  if (!MaySendPassword()) return false;
  result = link_.CommandWithArguments({"LOGIN ", user, " ", password}, &status, nullptr, 3);
  if (result == ImapStatus::kOk) return true;
  link_.FailWith("IMAP error ", result, status);
  return false;
}

// Returns the number of items, which is 0 when a step before the command fails. The order matters:
// TLS comes before anything secret, the capabilities before the login that depends on them, and
// the mailbox after the login.
int Conversation::Run(const char* server, char* user, const char* password, const std::string& mailbox,
                      const char* command, const char* folder, SavedItems& out) {
  ServerAddress address;
  if (!ConnectToServer(*link_.socket, link_, server, kImapPort, &address)) return 0;
  // With TLS on connect even the greeting is encrypted, so the handshake comes before it is read;
  // with STARTTLS the greeting comes first, in the clear.
  if (address.tls == TlsMode::kImplicit && !Secure(address.host)) return 0;
  ImapResponse greeting;
  if (!link_.ReadResponse(&greeting)) {
    link_.Fail("IMAP error ", "no data");
    return 0;
  }
  // PREAUTH means the server already counts the user as logged in, so the login is left out below.
  const bool preauth = StartsWithNoCase(greeting.text.c_str(), "* PREAUTH");
  if (!preauth && !StartsWithNoCase(greeting.text.c_str(), "* OK")) {
    link_.Fail("IMAP error ", greeting.text.c_str());
    return 0;
  }
  link_.Notice(greeting);
  // STARTTLS is allowed only before login, so a PREAUTH greeting rules it out and the connection
  // is given up. The comma expression writes the error text and then yields false.
  if (address.tls == TlsMode::kStartTls && !(preauth ? (link_.Fail("IMAP error ", "PREAUTH before STARTTLS"), false)
                                                      : StartTls(address.host))) {
    link_.socket->Close();  // nothing more goes over it in the clear
    return 0;
  }
  link_.TakeCallback(user);
  // MayAuthenticate and MaySendPassword decide from this list, so it must be there before LogIn.
  if (!Capabilities()) return 0;
  if (!preauth) {
    if (!LogIn(user, password, address)) return 0;
    // The login may change what the server offers (UIDPLUS may come then).
    if (!link_.TakeCapabilityCode(loginStatus_)) link_.capabilities.clear();
    // Sends a command only when the login's reply carried no list; otherwise the list is filled
    // and this returns at once.
    if (!Capabilities()) return 0;
  }
  int count = Dispatch(mailbox, command, folder, out);
  // The outcome of LOGOUT is not looked at, since the items are already counted.
  if (!link_.broken) {
    std::string status;
    link_.Command("LOGOUT", &status);
  }
  return count;
}

// Matches the command text from top to bottom and returns the number of items, 0 for commands that
// only delete. Commands with arguments are compared up to their blank or by prefix, the others as
// a whole.
int Conversation::Dispatch(const std::string& mailbox, const char* command, const char* folder, SavedItems& out) {
  // Listing folders needs no selected mailbox, so it is handled before any Select.
  if (EqualsNoCase(command, "FOLDERS")) return out.Fill(link_, [&](char** items) { return ListFolders(link_, items); });
  if (StartsWithNoCase(command, "IDLE ")) {
    ImapMailbox box(link_);
    if (!box.Select(mailbox, true)) return 0;
    char* end = nullptr;
    // The first number ends where the second begins: "IDLE 12 60" gives known 12 and 60 seconds.
    // With "IDLE 12" the second strtol finds nothing and gives 0, which becomes kMaxIdleSeconds,
    // 1680.
    const long known = std::strtol(command + 5, &end, 10);
    long seconds = std::strtol(end, nullptr, 10);
    if (seconds <= 0 || seconds > kMaxIdleSeconds) seconds = kMaxIdleSeconds;
    return out.Fill(link_, [&](char** items) { return box.Idle(static_cast<int>(known), static_cast<int>(seconds), items); });
  }
  // Decides how the mailbox is selected, so a new command that deletes has to be added here as
  // well as to its own branch below.
  const bool deleting = StartsWithNoCase(command, "SAVD ") || StartsWithNoCase(command, "DELE ") ||
                        StartsWithNoCase(command, "DELU") || EqualsNoCase(command, "SAVEALLD");
  ImapMailbox box(link_);
  if (!box.Select(mailbox, !deleting)) return 0;
  if (EqualsNoCase(command, "STAT")) return out.Fill(link_, [&](char** items) { return box.Stat(items); });
  const bool list = StartsWithNoCase(command, "LIST");
  if (list || StartsWithNoCase(command, "SIZE") || StartsWithNoCase(command, "UIDL")) {
    long n = 0, m = 0;
    // Without a blank after the four letters both numbers stay 0 and are passed on so. The index
    // is within the text, as four characters have already matched.
    if (command[4] == ' ') CommandNumbers(command, &n, &m);
    const int first = static_cast<int>(n), last = static_cast<int>(m);
    return out.Fill(link_, [&](char** items) {
      if (list) return box.ListHeaders(first, last, items);
      if (StartsWithNoCase(command, "SIZE")) return box.ListSizes(first, last, items);
      return box.ListUids(first, last, items);
    });
  }
  if (StartsWithNoCase(command, "DELU")) {
    box.DeleteByUid(FileNameToUid(command + 5));
    return 0;
  }
  if (StartsWithNoCase(command, "SAVU ")) {
    return out.Fill(link_, [&](char** items) { return box.SaveByUid(FileNameToUid(command + 5), folder, items); });
  }
  // The blank is part of the match, which keeps SAVEALL and SAVEALLD out of this branch.
  const bool save = StartsWithNoCase(command, "SAVE ");
  const bool saveDelete = StartsWithNoCase(command, "SAVD ");
  if (save || saveDelete || StartsWithNoCase(command, "DELE ")) {
    long n, m;
    CommandNumbers(command, &n, &m);
    // A single number means a range of one message: n 5 with m 0 becomes 5 to 5.
    if (m == 0) m = n;
    const int first = static_cast<int>(n), last = static_cast<int>(m);
    if (save || saveDelete) return SaveRange(box, first, last, folder, saveDelete, out);
    box.DeleteMessages(first, last);
    return 0;
  }
  const bool saveAllDelete = EqualsNoCase(command, "SAVEALLD");
  if (saveAllDelete || EqualsNoCase(command, "SAVEALL")) {
    bool refused = false;
    return SaveAll(box, folder, saveAllDelete, out, &refused);
  }
  return 0;
}

// VIMAP and VIMAPEach: the checks, then one conversation into out; -1
// when a check failed.
int RunImap(const char* server, char* user, char* password, const char* mailbox, char* command, const char* folder,
            const void* target, SavedItems& out, char* error) {
  // Tested before all else, because every other failure is reported through this buffer.
  if (error == nullptr) return -1;
  ReceiveReport report{error};
  // Handed to the argument check and then to Run in place of the caller's folder.
  char folderText[kFolderArea];
  if (!CheckReceiveArguments({server, user, password, command, folder, static_cast<const int*>(target)}, true, report,
                             folderText)) {
    return -1;
  }
  // A line break would end the IMAP command early and turn the rest of the name into a command of
  // its own.
  if (mailbox != nullptr && std::strpbrk(mailbox, "\r\n") != nullptr) {
    report.Fail("Invalid MAILBOX field");
    return -1;
  }
  // Emptied once the checks have passed, so text from an earlier call does not look like an error
  // of this one.
  error[0] = '\0';
  // INBOX is the one mailbox name IMAP itself reserves, so it serves when none is given.
  const std::string name = mailbox == nullptr || *mailbox == '\0' ? "INBOX" : HostToMailboxName(mailbox);
  // Declared before the conversation, which holds a pointer to it, and so destroyed after it.
  VSocket socket;
  Conversation conversation(&socket, error);
  return conversation.Run(server, user, password, name, command, folderText, out);
}

}  // namespace

extern "C" VEXOR_API int VEXOR_CDECL VIMAP(const char* server, char* user, char* password, const char* mailbox,
                                           char* command, const char* folder, int* array, char* error) {
  StringArray* result = reinterpret_cast<StringArray*>(array);
  SavedItems out(result != nullptr ? result->items : nullptr);
  const int count = RunImap(server, user, password, mailbox, command, folder, array, out, error);
  // Returns before result is touched, so a failed check leaves the array's count as it was.
  if (count < 0) return 0;
  result->count = count;
  return count;
}

extern "C" VEXOR_API int VEXOR_CDECL VIMAPEach(const char* server, char* user, char* password, const char* mailbox,
                                               char* command, const char* folder, EachItem each, void* context,
                                               char* error) {
  // Items go to the callback with its context instead of into an array. The callback's address is
  // also passed as target, which RunImap uses only for the argument check.
  SavedItems out(each, context);
  const int count =
      RunImap(server, user, password, mailbox, command, folder, reinterpret_cast<const void*>(each), out, error);
  return count < 0 ? 0 : count;
}
