// vexor pop3: one POP3 command against a mailbox, listings in the
// terminal's text, a progress line on standard error while mail is saved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/terminal.h"
#include "vexor.h"

using namespace cli;

namespace {

const char kPop3Help[] =
    "usage: vexor pop3 SERVER --user NAME [--apop | --apop-only] COMMAND [--folder DIR]\n"
    "Runs one POP3 command. SERVER is host[:port[:timeout]]; port 110, timeout 120 s.\n"
    "The password is the first line of --password-file FILE, or VEXOR_POP3_PASSWORD.\n"
    "  --apop               log in with APOP, with USER/PASS when the server has none\n"
    "  --apop-only          log in with APOP only\n"
    "  --auth plain|xoauth2 log in with AUTH PLAIN, or XOAUTH2 (the password is then\n"
    "                       the OAuth 2.0 access token)\n"
    "  --tls                TLS from the first byte (port 995 unless given)\n"
    "  --starttls           STLS after the greeting; it must succeed. Certificates are\n"
    "                       always checked; VEXOR_CA_FILE may name a further trusted\n"
    "                       CA file (PEM)\n"
    "  --folder DIR         where SAVE, SAVD and SAVEALL(D) put messages (default: the\n"
    "                       temporary folder); >DIR names files by unique id and\n"
    "                       reports ones saved before, <DIR skips them\n"
    "Commands: STAT; LIST, SIZE, UIDL [n[-m]]; SAVE n[-m]; SAVD n[-m] (save, then\n"
    "delete); SAVEALL; SAVEALLD; DELE n[-m]; DELU ID (ID in file-name form).\n"
    "Prints one line an item (LIST: Subject, From and Date, TAB-separated; SAVE:\n"
    "the saved files). Exit status 0 on success; otherwise the library's error\n"
    "text goes to standard error with the status of its kind (vexor --help).\n";

const std::vector<Option> kPop3Options = {
    {"user", true}, {"password-file", true}, {"folder", true}, {"apop", false},
    {"apop-only", false}, {"auth", true}, {"tls", false}, {"starttls", false},
};

struct Pop3Options {
  std::string server, user, passwordFile, folder, command, tls;
  bool haveFolder = false;
  char apop = 0;  // 'a' APOP with fallback, 'A' APOP only, 'p' PLAIN, 'x' XOAUTH2
};

bool ParsePop3(const Args& args, Pop3Options* o) {
  OptionReader reader(args, 1, "pop3", kPop3Options);
  std::string name, value;
  std::vector<std::string> operands;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return false;
    if (!Plain(value, name.empty() ? "pop3" : name)) return false;
    if (name.empty()) operands.push_back(value);
    else if (name == "user") o->user = value;
    else if (name == "password-file") o->passwordFile = value;
    else if (name == "folder") o->folder = value, o->haveFolder = true;
    else if (name == "apop") o->apop = 'a';
    else if (name == "apop-only") o->apop = 'A';
    else if (name == "auth") {
      if (value != "plain" && value != "xoauth2") return reader.Fail("--auth takes plain or xoauth2");
      o->apop = value[0];
    }
    else if (name == "tls" || name == "starttls") o->tls = name;
    else return reader.UnknownOption(name);
  }
  if (operands.empty()) return reader.Fail("pop3 needs a SERVER");
  if (operands.size() < 2) return reader.Fail("pop3 needs a COMMAND");
  if (o->user.empty()) return reader.Fail("pop3 needs --user");
  o->server = operands[0];
  if (!o->tls.empty() && !WithTlsField(o->server, o->tls, 995, 110, &o->server)) {
    return reader.Fail("--" + o->tls + ": the server text has a TLS field already");
  }
  for (size_t i = 1; i < operands.size(); ++i) o->command += (i > 1 ? " " : "") + operands[i];
  // A misspelled command word is a usage error too, with the word meant.
  std::string word = operands[1].substr(0, operands[1].find(' '));
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  const std::vector<std::string> words = {"STAT", "LIST", "SIZE", "UIDL", "SAVE", "SAVD",
                                          "SAVEALL", "SAVEALLD", "DELE", "DELU"};
  bool known = false;
  for (const std::string& w : words) known = known || w == word;
  if (!known) {
    std::string nearest = NearestName(word, words);
    return reader.Fail("pop3: unknown command " + operands[1].substr(0, operands[1].find(' ')) +
                       (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  return true;
}

bool StartsWithWord(const std::string& command, const char* word) {
  size_t n = std::strlen(word);
  if (command.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = command[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

// The progress line: message i of n and the bytes received for it.
int g_total = 0;
int g_shown = 0;

int32_t VEXOR_SCRIPT ShowProgress(int32_t index, int32_t bytes) {
  if (g_total > 0) std::fprintf(stderr, "\rmessage %d of %d, %ld bytes   ", index, g_total, static_cast<long>(bytes));
  else std::fprintf(stderr, "\rmessage %d, %ld bytes   ", index, static_cast<long>(bytes));
  g_shown = 1;
  return 0;
}

struct Result {
  int count = 0;
  std::vector<std::string> items;
  std::string error;
};

Result Call(const Pop3Options& o, const std::string& user, std::string password, std::string command,
            const std::string& folder) {
  std::string name = user;
  VexorStringArray array;
  std::memset(&array, 0, sizeof array);
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  Result r;
  r.count = VPOP3(o.server.c_str(), &name[0], &password[0], &command[0], o.haveFolder ? folder.c_str() : nullptr,
                  reinterpret_cast<int*>(&array), error);
  for (int i = 0; i < r.count; ++i) r.items.push_back(array.items[i] != nullptr ? array.items[i] : "");
  if (r.count > 0) VFreeArray(reinterpret_cast<int*>(&array));
  r.error = error;
  return r;
}

// How many messages a save command will look at: the range's length, or
// the mailbox's count (at most 255) for SAVEALL; 0 when not known.
int MessagesToSave(const Pop3Options& o, const std::string& user, const std::string& password) {
  if (StartsWithWord(o.command, "SAVEALL")) {
    Result stat = Call(o, user, password, "STAT", "");
    int count = stat.count == 1 ? std::atoi(stat.items[0].c_str()) : 0;
    return count > 255 ? 255 : count;
  }
  long n = std::strtol(o.command.c_str() + 5, nullptr, 10);
  size_t dash = o.command.find('-');
  long m = dash != std::string::npos ? std::strtol(o.command.c_str() + dash + 1, nullptr, 10) : 0;
  return m >= n ? static_cast<int>(m - n + 1) : 1;
}

}  // namespace

int Pop3Command(const Args& args) {
  if (OptionReader(args, 1).Help()) return std::fputs(kPop3Help, stdout), 0;
  Pop3Options o;
  if (!ParsePop3(args, &o)) return 2;
  std::string password;
  if (!ReadPassword(o.passwordFile, "VEXOR_POP3_PASSWORD", "pop3", &password)) return 2;
  if (password.empty()) return Error("pop3: the password is empty"), 2;
  // The password's bytes go as they are, as vexor send sends them.
  std::string host = password;
  // The library reads "a ", "A ", "p " and "x " in front of a password as
  // the login's marker: such a password can only go with a login option.
  if (o.apop == 0 && host.size() > 1 && host[1] == ' ' && std::strchr("aApx", host[0]) != nullptr) {
    return Error("pop3: a password beginning with '" + host.substr(0, 2) + "' needs --apop, --apop-only or --auth"), 2;
  }
  if (o.apop != 0) host = std::string(1, o.apop) + " " + host;
  const std::string user = platform::TerminalToHost(o.user);
  const std::string folder = o.haveFolder ? platform::TerminalToPath(o.folder) : "";

  const bool saving = StartsWithWord(o.command, "SAVE") || StartsWithWord(o.command, "SAVD ");
  std::string callUser = user;
  if (saving) {
    g_total = MessagesToSave(o, user, host);
    callUser += "\t" + std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(&ShowProgress)));
  }
  Result r = Call(o, callUser, host, o.command, folder);
  if (g_shown) std::fputc('\n', stderr);
  for (const std::string& item : r.items) {
    platform::WriteTerminal(stdout, item);
    std::fputc('\n', stdout);
  }
  // DELE and DELU report their count in the error buffer.
  const bool deleting = StartsWithWord(o.command, "DELE ") || StartsWithWord(o.command, "DELU ");
  if (deleting && r.error.find(" message(s) deleted") != std::string::npos) {
    platform::WriteTerminal(stdout, r.error);
    std::fputc('\n', stdout);
    return std::atoi(r.error.c_str()) > 0 ? 0 : 1;
  }
  if (!r.error.empty()) return LibraryFailure(r.error, PeerOf(o.server, o.tls == "tls" ? 995 : 110));
  return 0;
}
