// Shared pieces of the vexor commands: exit statuses, option reading, the
// failure report, JSON lines, files and passwords. Each command lives in a
// file of its own and uses these, so every command behaves the same way.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vexor.h"

namespace cli {

using Args = std::vector<std::string>;

// Exit statuses by kind of failure, as vexor(1) lists them.
enum Status {
  kOk = 0,
  kFailed = 1,     // any other failure the library reported
  kUsage = 2,      // wrong options, operands or field values
  kConnect = 3,    // name lookup or connection
  kTls = 4,        // TLS handshake or certificate
  kLogin = 5,      // the server refused the login
  kRefused = 6,    // the server refused a command or a message
  kLocalFile = 7,  // a local file or folder could not be read or written
};

// Writes "vexor: text" to standard error in the terminal's encoding.
void Error(const std::string& hostText);
// Error, then the status; for "return Fail(kUsage, ...)".
int Fail(Status status, const std::string& hostText);

// One option a command takes: its name without "--", and whether a value
// follows it ("--name value" or "--name=value").
struct Option {
  const char* name;
  bool takesValue;
};

// Reads a command's arguments: options it knows, operands, and "--", after
// which everything is an operand. An unknown option fails with the nearest
// known name as a suggestion. --verbose is every command's option: it is
// taken here (WatchConversation).
class OptionReader {
 public:
  OptionReader(const Args& args, size_t first, std::string command = "", std::vector<Option> options = {})
      : args_(args), next_(first), command_(std::move(command)), options_(std::move(options)) {}

  // True when no argument is left (taking any --verbose first).
  bool Done();
  // --help or -h anywhere before "--".
  bool Help() const;
  // Takes the next argument: an option name into name (with its value, when
  // it takes one) or an operand (name empty). False after a usage error,
  // which has been reported, or when Done().
  bool Next(std::string* name, std::string* value);
  // The same with the value rule given by a function; any option name is
  // taken, the caller reports unknown ones (with UnknownOption).
  bool Next(std::string* name, std::string* value, bool (*takesValue)(const std::string&));
  // Reports message as a usage error; always false.
  bool Fail(const std::string& message);
  // "command: unknown option --name", with "did you mean --other?" when a
  // known option is close; always false.
  bool UnknownOption(const std::string& name);

 private:
  const Option* Find(const std::string& name) const;
  bool TakeValue(const std::string& arg, size_t eq, bool takesValue, std::string* name, std::string* value);

  const Args& args_;
  size_t next_;
  std::string command_;
  std::vector<Option> options_;
  bool operandsOnly_ = false;
};

// The known name nearest to name (a few letters wrong, missing, extra or
// swapped), or "" when none is close enough.
std::string NearestName(const std::string& name, const std::vector<std::string>& known);

// Watches the conversation of the library's calls through its trace: the
// last command word sent, for the kind of a refusal, and with verbose
// every line on standard error with the time (secrets come masked).
// Every reader of options takes --verbose and calls this.
void WatchConversation(bool verbose);
// "PASS", "AUTH", "RETR" ...; "*" for an answer within AUTH; "" for none.
std::string LastCommandSent();

// Where a failed call was talking to, and the local file and folder it
// was given (terminal text), for the failure report.
struct Peer {
  std::string host;
  int port = 0;
  std::string server;  // the server text as given
  std::string file, folder;
};
// "write an IPv6 address in brackets: [::1]:2525" for a server text that
// holds one without them, or with a bracket left open; "" otherwise.
std::string Ipv6Hint(const std::string& server);
// A Peer of local paths only.
inline Peer LocalPaths(const std::string& file, const std::string& folder) {
  Peer peer;
  peer.file = file;
  peer.folder = folder;
  return peer;
}
// "PATH does not exist", "PATH is a folder, not a file" ...: what keeps a
// path (terminal text; a folder's ">" or "<" mark apart) from serving as
// a file or a folder; the path alone when nothing can be seen.
std::string PathTrouble(const std::string& path, bool folder);

// The kind of a failure from the library's text; lastCommand is the last
// command word sent to the server ("PASS", "AUTH" ...), empty when unknown.
Status KindOf(const std::string& libraryText, const std::string& lastCommand = "");
// What the command adds after the library's text: the system's reason for
// a socket code, the peer, and a hint where one helps; may be empty.
std::string Explanation(const std::string& libraryText, const Peer& peer);
// The reason a socket code of the library stands for ("connection
// refused"); empty for a code it does not know.
std::string SocketReason(long code);
// Reports the library's failure text with the explanation behind it and
// returns the exit status of its kind; lastCommand defaults to
// LastCommandSent().
int LibraryFailure(const std::string& libraryText, const Peer& peer = Peer(),
                   const std::string& lastCommand = "");

// One JSON object, written as one line: keys in the order added, strings
// in the terminal's text with JSON escapes.
class JsonObject {
 public:
  JsonObject& Add(const std::string& key, const std::string& hostText);
  JsonObject& Add(const std::string& key, long long number);
  JsonObject& Add(const std::string& key, bool flag);
  // Writes the object and a line end to out.
  void Write(FILE* out = stdout) const;
  const std::string& Text() const { return text_; }

 private:
  void Key(const std::string& key);
  std::string text_;
};
// A JSON string literal of UTF-8 text.
// A JSON string of text, which is made valid UTF-8 first (U+FFFD for each
// byte of an invalid sequence).
std::string JsonString(const std::string& text);
std::string ValidUtf8(const std::string& text);

// Host text as plain output shows it: C0 control bytes other than TAB and
// the line ends (LF, CR LF), and DEL, as '?', so text from a server or a
// message cannot drive the terminal.
std::string Printable(const std::string& hostText);
// Printable text to out in the terminal's form.
void Print(FILE* out, const std::string& hostText);

// Reads a whole file ("-" is standard input).
bool ReadFileBytes(const std::string& path, std::string* out);

// Host programs hand the library text with CR LF line ends.
std::string WithCrLf(const std::string& text);

// A TAB, CR or LF would start a new item of the library's field languages or
// a new protocol line: no single value may carry one.
bool Plain(const std::string& value, const std::string& option);

// The password never travels on the command line, where other users of the
// machine could read it: the first line of passwordFile, else the variable
// envName. needs names the option that asked for it, for the error text.
bool ReadPassword(const std::string& passwordFile, const char* envName, const std::string& needs,
                  std::string* password);

// An account of the account file (~/.config/vexor/accounts, or under
// $XDG_CONFIG_HOME) or, when it has none of that name, of ~/.netrc.
struct Account {
  std::string name, server, user, auth, tls, cacert;
  std::string password, passwordFile, passwordCommand;
  bool havePassword = false;
  // The oauth-* keys in their order, without "oauth-".
  std::vector<std::pair<std::string, std::string>> oauth;
};
// kOk with the account; kUsage when there is none of that name, kLocalFile
// when a file holding a password may be read by others (netrc's rule) or
// cannot be read. Reports what went wrong.
Status FindAccount(const std::string& name, Account* account);

// Where a password comes from, in the order tried: --password-file,
// --password-command, the account's, then the variable.
struct PasswordSource {
  std::string file, command;
  const Account* account = nullptr;
};
// The password's first line. The command is split into words (blanks
// apart, quotes keep together) and started without a shell; only "sh -c"
// written out gives one. Reports what went wrong and gives its status.
Status ObtainPassword(const PasswordSource& source, const char* envName, const std::string& needs,
                      std::string* password);
// Whether an account file key is one of the OAuth keys ("oauth-issuer" ...).
bool IsOAuthKey(const std::string& key);
// Whether the account names an OAuth provider (an oauth-* key).
bool UsesOAuth(const Account& account);
// Hands the account's OAuth settings to the library; kUsage, reported,
// when it refuses them.
Status DefineOAuthAccount(const Account& account);
// The password of an XOAUTH2 or OAUTHBEARER login: "@NAME", a token the
// library gets and renews itself, when the source's account names an OAuth
// provider and no password file or command is given; else ObtainPassword.
Status ObtainTokenLogin(const PasswordSource& source, const char* envName, const std::string& needs,
                        std::string* password);

// The words of a command text, as ObtainPassword starts it.
std::vector<std::string> CommandWords(const std::string& text);
// --cacert: the further trusted CA file, handed to the library as
// VEXOR_CA_FILE.
void UseCaFile(const std::string& path);

// The server text with the TLS field ("tls" or "starttls") behind its
// time-out, filling in an absent port (implicitPort for "tls", plainPort
// for "starttls") and an empty time-out. False when the text has a TLS
// field already.
bool WithTlsField(const std::string& server, const std::string& word, int implicitPort, int plainPort,
                  std::string* out);

// The host and port of a server text ([HELO/]host[:port[:...]] or
// [v6 address]:port), defaultPort when it names none.
Peer PeerOf(const std::string& server, int defaultPort);

// Takes the texts out of a scripting result and clears it: true for an
// array of texts, false for one text (an error) or none.
bool VariantTexts(VexorVariant* result, std::vector<std::u16string>* texts);

}  // namespace cli

// The commands; args[0] is the command word.
int SendCommand(const cli::Args& args);
int Base64Command(const cli::Args& args);
int SortCommand(const cli::Args& args);
int ReadCommand(const cli::Args& args);
int FtpCommand(const cli::Args& args);
int Pop3Command(const cli::Args& args);
int ImapCommand(const cli::Args& args);
int OAuthCommand(const cli::Args& args);
