// vexor pop3: one POP3 command against a mailbox, listings in the
// terminal's text, a progress line on standard error while mail is saved.
#include <algorithm>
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
    "  --json               one JSON object a line: {\"message\":n,\"subject\":...} for\n"
    "                       LIST, {\"message\":n,\"size\":...} for SIZE, {\"uid\":...} for\n"
    "                       UIDL, {\"path\":...} for the saves\n"
    "  --password-command CMD  the password is what CMD prints (started without a shell)\n"
    "  --account NAME       server, user, login type, TLS and password from the account\n"
    "                       file (vexor(1)); SERVER may then be left out\n"
    "  --cacert FILE        a further trusted CA file (PEM), as VEXOR_CA_FILE\n"
    "  --verbose            show the conversation on standard error, secrets masked\n"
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
    {"account", true}, {"password-command", true}, {"cacert", true}, {"json", false},
};

struct Pop3Options {
  std::string server, user, passwordFile, passwordCommand, account, cacert, folder, command, tls;
  Account fromAccount;
  bool json = false;
  Status status = kUsage;  // of a failed parse
  bool haveFolder = false;
  char apop = 0;  // 'a' APOP with fallback, 'A' APOP only, 'p' PLAIN, 'x' XOAUTH2
};

const std::vector<std::string> kCommandWords = {"STAT", "LIST", "SIZE", "UIDL", "SAVE", "SAVD",
                                                "SAVEALL", "SAVEALLD", "DELE", "DELU"};

std::string UpperWord(const std::string& text) {
  std::string word = text.substr(0, text.find(' '));
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word;
}

bool LooksLikeCommand(const std::string& operand) {
  const std::string word = UpperWord(operand);
  for (const std::string& w : kCommandWords) {
    if (w == word) return true;
  }
  return false;
}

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
    else if (name == "password-command") o->passwordCommand = value;
    else if (name == "account") o->account = value;
    else if (name == "cacert") o->cacert = value;
    else if (name == "json") o->json = true;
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
  // With --account the server may come from it: then every operand is
  // the command.
  if (!o->account.empty()) {
    Status found = FindAccount(o->account, &o->fromAccount);
    if (found != kOk) return o->status = found, false;
    const Account& a = o->fromAccount;
    if (!a.server.empty() && (operands.size() == 1 || (!operands.empty() && LooksLikeCommand(operands[0])))) {
      operands.insert(operands.begin(), a.server);
    }
    if (o->user.empty()) o->user = a.user;
    if (o->apop == 0 && (a.auth == "plain" || a.auth == "xoauth2")) o->apop = a.auth[0];
    if (o->apop == 0 && a.auth == "apop") o->apop = 'a';
    if (o->tls.empty()) o->tls = a.tls;
    if (o->cacert.empty()) o->cacert = a.cacert;
    if (!Plain(o->user, "user") || (!operands.empty() && !Plain(operands[0], "server"))) return false;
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
  if (!LooksLikeCommand(operands[1])) {
    std::string nearest = NearestName(UpperWord(operands[1]), kCommandWords);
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

// The value of "Name: value" without its name, or "" for the bare name.
std::string FieldValue(const std::string& field) {
  size_t colon = field.find(':');
  if (colon == std::string::npos) return field;
  size_t start = field.find_first_not_of(' ', colon + 1);
  return start == std::string::npos ? "" : field.substr(start);
}

// One listing item as a JSON object; index is the message's number.
void WriteJsonItem(const std::string& word, long index, const std::string& item) {
  JsonObject object;
  if (word == "STAT") {
    char* end = nullptr;
    long long count = std::strtoll(item.c_str(), &end, 10);
    object.Add("messages", count).Add("size", std::strtoll(end, nullptr, 10));
  } else if (word == "LIST") {
    object.Add("message", static_cast<long long>(index));
    size_t tab1 = item.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : item.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      object.Add("error", item);
    } else {
      object.Add("subject", FieldValue(item.substr(0, tab1)))
          .Add("from", FieldValue(item.substr(tab1 + 1, tab2 - tab1 - 1)))
          .Add("date", FieldValue(item.substr(tab2 + 1)));
    }
  } else if (word == "SIZE" || word == "UIDL") {
    // "n size" or "n id"; the server's own line when it refused.
    size_t blank = item.find(' ');
    char* end = nullptr;
    long long number = std::strtoll(item.c_str(), &end, 10);
    if (blank == std::string::npos || end != item.c_str() + blank) {
      object.Add("message", static_cast<long long>(index)).Add("error", item);
    } else if (word == "SIZE") {
      object.Add("message", number).Add("size", std::strtoll(item.c_str() + blank + 1, nullptr, 10));
    } else {
      object.Add("message", number).Add("uid", item.substr(blank + 1));
    }
  } else {
    object.Add("path", item);
  }
  object.Write();
}

}  // namespace

int Pop3Command(const Args& args) {
  if (OptionReader(args, 1).Help()) return std::fputs(kPop3Help, stdout), 0;
  Pop3Options o;
  if (!ParsePop3(args, &o)) return o.status;
  UseCaFile(o.cacert);
  std::string password;
  PasswordSource source{o.passwordFile, o.passwordCommand, o.account.empty() ? nullptr : &o.fromAccount};
  Status got = ObtainPassword(source, "VEXOR_POP3_PASSWORD", "pop3", &password);
  if (got != kOk) return got;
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
  // The progress line redraws itself: only a terminal shows it as such.
  if (saving && platform::ErrorIsTerminal()) {
    g_total = MessagesToSave(o, user, host);
    callUser += "\t" + std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(&ShowProgress)));
  }
  Result r = Call(o, callUser, host, o.command, folder);
  if (g_shown) std::fputc('\n', stderr);
  // Listings count from the range's first number (1 without one).
  long first = std::strtol(o.command.c_str() + std::min<size_t>(o.command.size(), 4), nullptr, 10);
  if (first <= 0) first = 1;
  for (size_t i = 0; i < r.items.size(); ++i) {
    if (o.json) {
      WriteJsonItem(UpperWord(o.command), first + static_cast<long>(i), r.items[i]);
      continue;
    }
    platform::WriteTerminal(stdout, r.items[i]);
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
