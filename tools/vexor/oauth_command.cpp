// vexor oauth: the first sign-in through the provider's device page, a
// current access token, and signing out, for the accounts of the account
// file that name an OAuth 2.0 provider. The library gets, renews and keeps
// the tokens; the command only hands it the account's settings.
#include <cstdio>
#include <string>

#include "cli.h"
#include "platform/terminal.h"
#include "platform/user_programs.h"
#include "vexor.h"

namespace cli {

namespace {

const char kOAuthHelp[] =
    "usage: vexor oauth login|token|logout ACCOUNT\n"
    "The OAuth 2.0 tokens of an account of the account file (vexor(1)) that names\n"
    "its provider (oauth-issuer, or oauth-token-url and oauth-device-url) and its\n"
    "client (oauth-client-id ...). The library keeps the tokens in its store and\n"
    "renews them itself; vexor send, pop3 and imap --account ACCOUNT with auth\n"
    "xoauth2 or oauthbearer use them.\n"
    "  login    sign in once (device grant, oauth-grant device): prints the address\n"
    "           to open and the code to enter there, and waits until it is approved\n"
    "  token    prints a current access token alone on one line, for a program\n"
    "           that takes its password from a command\n"
    "  logout   revokes the tokens at the provider, when it has a revocation\n"
    "           endpoint, and forgets them\n"
    "Exit status 0 on success, 5 when the provider refused (its error is shown,\n"
    "\"consent needed: run vexor oauth login ACCOUNT\" when a sign-in is due),\n"
    "2 for a usage error or an account the library cannot take.\n";

// The keys of the account file that go to the library, without "oauth-".
const char* const kOAuthKeys[] = {"issuer",   "token-url", "device-url", "client-id", "client-secret-file",
                                  "key-file", "key-id",    "client-auth", "scope",    "resource",
                                  "grant",    "store"};

// These values name local files, so DefineOAuthAccount passes them through PathOf; the other
// settings are converted to host text instead.
bool IsPathKey(const std::string& key) { return key == "client-secret-file" || key == "key-file" || key == "store"; }

// Turns a path from the account file into the form the library is given. The cut at 1 keeps the
// slash: with the home folder /home/ann, "~/key.pem" becomes /home/ann/key.pem. A "~" without a
// slash after it is not expanded.
std::string PathOf(const std::string& value) {
  // "~/" means the home folder, as for the password file.
  if (value.compare(0, 2, "~/") == 0) return platform::TerminalToPath(platform::HomeFolder() + value.substr(1));
  return platform::TerminalToPath(value);
}

// The callback that the login action hands to VexorOAuthDevice. The static flag lasts as long as
// the process, so one run prints one code at most, and every call returns 0.
int32_t VEXOR_PLAIN ShowDeviceCode(const char* uri, const char* complete, const char* code, int32_t expiresIn) {
  static bool shown = false;
  // Called again while the library waits; the code is shown once.
  if (shown) return 0;
  shown = true;
  std::printf("To sign in, open %s and enter the code %s\n", platform::HostToTerminal(uri).c_str(),
              platform::HostToTerminal(code).c_str());
  // The complete address is optional: null or empty leaves the line out.
  if (complete != nullptr && *complete != '\0') {
    std::printf("or open %s\n", platform::HostToTerminal(complete).c_str());
  }
  std::printf("The code is good for %d seconds; waiting for the approval...\n", static_cast<int>(expiresIn));
  // Standard output may be buffered when it is a pipe, and the user must see the code before the
  // wait for the approval goes on.
  std::fflush(stdout);
  return 0;
}

}  // namespace

// Compares the whole rest after the six characters of "oauth-", so "oauth-scope" is taken and
// "oauth-scopes" is not. A new setting has to be added to kOAuthKeys to be accepted here, and to
// IsPathKey too if it holds a path.
bool IsOAuthKey(const std::string& key) {
  if (key.compare(0, 6, "oauth-") != 0) return false;
  for (const char* known : kOAuthKeys) {
    if (key.compare(6, std::string::npos, known) == 0) return true;
  }
  return false;
}

bool UsesOAuth(const Account& account) { return !account.oauth.empty(); }

Status ObtainTokenLogin(const PasswordSource& source, const char* envName, const std::string& needs,
                        std::string* password) {
  // A password file or command given in the source goes before the provider. Without either, an
  // account with OAuth settings gets "@" and its name in place of a password, and neither envName
  // nor ObtainPassword is used. The name is converted just as in DefineOAuthAccount, so that both
  // calls give the library the same one.
  if (source.file.empty() && source.command.empty() && source.account != nullptr && UsesOAuth(*source.account)) {
    Status defined = DefineOAuthAccount(*source.account);
    if (defined != kOk) return defined;
    *password = "@" + platform::TerminalToHost(source.account->name);
    return kOk;
  }
  return ObtainPassword(source, envName, needs, password);
}

// Builds the text that VexorOAuthAccount takes, one "key value" pair a line, such as "scope mail"
// and then "user ann". A line end inside a value would split it into two settings, so each OAuth
// value goes through Plain before it is joined.
Status DefineOAuthAccount(const Account& account) {
  std::string settings;
  for (const auto& item : account.oauth) {
    if (!Plain(item.second, "oauth-" + item.first)) return kUsage;
    std::string value = IsPathKey(item.first) ? PathOf(item.second) : platform::TerminalToHost(item.second);
    settings += item.first + " " + value + "\n";
  }
  // The user and the CA file have their own fields in Account and are not among the OAuth keys, so
  // they are added separately, and left out when empty.
  if (!account.user.empty()) settings += "user " + platform::TerminalToHost(account.user) + "\n";
  if (!account.cacert.empty()) settings += "cacert " + PathOf(account.cacert) + "\n";
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  // The library answers 1 for success. Anything else counts as a usage error, since the settings
  // came from the account file, and its text is converted back for the terminal.
  if (VexorOAuthAccount(platform::TerminalToHost(account.name).c_str(), settings.c_str(), error) != 1) {
    Error("account " + account.name + ": " + platform::HostToTerminal(error));
    return kUsage;
  }
  return kOk;
}

}  // namespace cli

using namespace cli;

int OAuthCommand(const Args& args) {
  OptionReader reader(args, 1, "oauth");
  if (reader.Help()) return std::fputs(kOAuthHelp, stdout), 0;
  std::string name, value;
  std::vector<std::string> operands;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return kUsage;
    operands.push_back(value);
  }
  if (operands.size() != 2) return Fail(kUsage, "usage: vexor oauth login|token|logout ACCOUNT");
  const std::string& action = operands[0];
  // Checked before the account is looked up, so a mistyped action is reported as such even when
  // the account does not exist either.
  if (action != "login" && action != "token" && action != "logout") {
    std::string nearest = NearestName(action, {"login", "token", "logout"});
    return Fail(kUsage, "oauth: unknown action " + action + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  Account account;
  Status found = FindAccount(operands[1], &account);
  if (found != kOk) return found;
  if (!UsesOAuth(account)) return Fail(kUsage, "account " + operands[1] + " names no OAuth provider (oauth-...)");
  // Has to come before the login, token and logout calls below: they pass only the account's name,
  // and the settings reach the library here.
  Status defined = DefineOAuthAccount(account);
  if (defined != kOk) return defined;
  UseCaFile(account.cacert);

  const std::string host = platform::TerminalToHost(account.name);
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  if (action == "login") {
    // Does not return until the sign-in has ended; ShowDeviceCode prints the code in the meantime.
    // Any failure in the three actions gives kLogin, whatever its cause.
    if (VexorOAuthDevice(host.c_str(), ShowDeviceCode, error) != 1) return Fail(kLogin, platform::HostToTerminal(error));
    std::printf("signed in; the tokens of %s are kept\n", account.name.c_str());
    return kOk;
  }
  if (action == "logout") {
    if (VexorOAuthLogout(host.c_str(), error) != 1) return Fail(kLogin, platform::HostToTerminal(error));
    return kOk;
  }
  // Access tokens are far shorter than this; the library says when one is
  // too long for the buffer.
  std::string token(16384, '\0');
  // The buffer's full size is passed as the limit, and the token is written straight into the
  // string's own storage.
  if (VexorOAuthToken(host.c_str(), &token[0], static_cast<int>(token.size()), error) != 1) {
    return Fail(kLogin, platform::HostToTerminal(error));
  }
  // Printing through c_str() stops at the first null, so the unused rest of the 16384 bytes is not
  // written. Nothing else may go to standard output here, because a program may read this line as
  // its password.
  std::printf("%s\n", token.c_str());
  return kOk;
}
