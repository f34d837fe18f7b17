#include "receive_cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "vexor.h"

namespace cli {
namespace {

// The array call saves at most this many messages.
constexpr int kRange = 255;

// Parse appends the protocol's own options to these. An option added here needs a branch in Parse,
// or it falls through to takeOption.
const std::vector<Option> kSharedOptions = {
    {"user", true},    {"password-file", true}, {"folder", true},           {"maildir", true},
    {"auth", true},    {"tls", false},          {"starttls", false},        {"account", true},
    {"cacert", true},  {"json", false},         {"password-command", true},
};

// Gives the first word in capitals, "SAVE" for "save 1-3", or the whole text when it has no blank.
// It changes ASCII letters alone and so does not depend on the locale.
std::string UpperWord(const std::string& text) {
  std::string word = text.substr(0, text.find(' '));
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word;
}

// The whole first word has to match, so "SAVEX" is no command although it begins with one.
bool LooksLikeCommand(const ReceiveProtocol& p, const std::string& operand) {
  const std::string word = UpperWord(operand);
  return std::find(p.commandWords.begin(), p.commandWords.end(), word) != p.commandWords.end();
}

bool Parse(const Args& args, const ReceiveProtocol& p, ReceiveOptions* o) {
  std::vector<Option> known = kSharedOptions;
  known.insert(known.end(), p.options.begin(), p.options.end());
  OptionReader reader(args, 1, p.name, known);
  std::string name, value;
  std::vector<std::string> operands;
  const std::string command = p.name;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return false;
    if (!Plain(value, name.empty() ? command : name)) return false;
    if (name.empty()) operands.push_back(value);
    else if (name == "user") o->user = value;
    else if (name == "password-file") o->passwordFile = value;
    else if (name == "password-command") o->passwordCommand = value;
    else if (name == "account") o->account = value;
    else if (name == "cacert") o->cacert = value;
    else if (name == "json") o->json = true;
    else if (name == "folder") o->folder = value, o->haveFolder = true;
    else if (name == "maildir") o->maildir = value;
    else if (name == "auth") {
      if (value != "plain" && value != "xoauth2" && value != "oauthbearer") {
        return reader.Fail("--auth takes plain, xoauth2 or oauthbearer");
      }
      o->login = value[0];
    } else if (name == "tls" || name == "starttls") o->tls = name;
    else if (!p.takeOption(name, value, o, &reader)) return false;
  }
  // With --account the server may come from it: then every operand is
  // the command.
  if (!o->account.empty()) {
    Status found = FindAccount(o->account, &o->fromAccount);
    if (found != kOk) return o->status = found, false;
    const Account& a = o->fromAccount;
    if (!a.server.empty() && (operands.size() == 1 || (!operands.empty() && LooksLikeCommand(p, operands[0])))) {
      operands.insert(operands.begin(), a.server);
    }
    if (o->user.empty()) o->user = a.user;
    if (o->login == 0 && (a.auth == "plain" || a.auth == "xoauth2" || a.auth == "oauthbearer")) o->login = a.auth[0];
    if (o->login == 0 && a.auth == "apop" && std::strchr(p.markers, 'a') != nullptr) o->login = 'a';
    if (o->tls.empty()) o->tls = a.tls;
    if (o->cacert.empty()) o->cacert = a.cacert;
    if (!Plain(o->user, "user") || (!operands.empty() && !Plain(operands[0], "server"))) return false;
  }
  if (operands.empty()) return reader.Fail(command + " needs a SERVER");
  if (operands.size() < 2) return reader.Fail(command + " needs a COMMAND");
  if (o->user.empty()) return reader.Fail(command + " needs --user");
  if (o->haveFolder && !o->maildir.empty()) return reader.Fail("--folder and --maildir exclude each other");
  o->server = operands[0];
  if (!o->tls.empty() && !WithTlsField(o->server, o->tls, p.tlsPort, p.plainPort, &o->server)) {
    return reader.Fail("--" + o->tls + ": the server text has a TLS field already");
  }
  for (size_t i = 1; i < operands.size(); ++i) o->command += (i > 1 ? " " : "") + operands[i];
  // A misspelled command word is a usage error too, with the word meant.
  if (!LooksLikeCommand(p, operands[1])) {
    std::string nearest = NearestName(UpperWord(operands[1]), p.commandWords);
    return reader.Fail(command + ": unknown command " + operands[1].substr(0, operands[1].find(' ')) +
                       (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  return true;
}

// The value of "Name: value" without its name, or "" for the bare name.
std::string FieldValue(const std::string& field) {
  // "Subject: Hi" gives "Hi" and "Subject:" gives "". Text without a colon comes back whole.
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
    // The second number is read from where the first one ended, so "3 12000" gives 3 messages and
    // size 12000.
    object.Add("messages", count).Add("size", std::strtoll(end, nullptr, 10));
  } else if (word == "LIST") {
    object.Add("message", static_cast<long long>(index));
    size_t tab1 = item.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : item.find('\t', tab1 + 1);
    // A proper item has two tabs between its three fields. Anything else is passed on as an error
    // text under the message's number.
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
    // The number has to run exactly up to the first blank. "4 1200" passes, while in a line
    // beginning with "-ERR " no digits are read, so end stays at the start and the line is
    // reported as an error under index.
    if (blank == std::string::npos || end != item.c_str() + blank) {
      object.Add("message", static_cast<long long>(index)).Add("error", item);
    } else if (word == "SIZE") {
      object.Add("message", number).Add("size", std::strtoll(item.c_str() + blank + 1, nullptr, 10));
    } else {
      object.Add("message", number).Add("uid", item.substr(blank + 1));
    }
  } else if (word == "FOLDERS") {
    object.Add("mailbox", item);
  } else {
    object.Add("path", item);
  }
  object.Write();
}

void PrintItem(const ReceiveOptions& o, long index, const std::string& item) {
  const std::string word = UpperWord(o.command);
  if (o.json) return WriteJsonItem(word, index, item);
  // Numbered as the UIDL and SIZE lines are.
  if (word == "LIST") Print(stdout, std::to_string(index) + " " + item);
  else Print(stdout, item);
  std::fputc('\n', stdout);
}

// SAVEALL and SAVEALLD of any number of messages, in one login; into a
// Maildir with deletion, 255 a round, each message deleted by its id.
int SaveEverything(const ReceiveOptions& o, const ReceiveProtocol& p, bool thenDelete) {
  if (thenDelete && !o.maildir.empty()) {
    for (int offset = 0;;) {
      int saved = 0;
      const int status = SaveDeliverDelete(o, p, WithProgress(o.hostUser, offset, 0), "SAVEALL", &saved);
      if (status != kOk || saved < kRange) return status;
      // The next 255 are numbered from 1 again; the progress line counts on.
      offset += saved;
    }
  }
  const std::string user = WithProgress(o.hostUser, 0, 0);
  ReceiveResult r = p.each(o, user, thenDelete ? "SAVEALLD" : "SAVEALL", FolderOf(o));
  EndProgress();
  const bool printed = PrintSaved(o, r.items);
  if (!r.error.empty()) return ReceiveFailure(o, p, r.error);
  return printed ? kOk : kLocalFile;
}

// The progress line: message offset + i of total and the bytes received
// for it. It redraws itself, so only a terminal shows it.
int g_offset = 0;
// Zero means that the total is not known, and the line then leaves out "of N".
int g_total = 0;
bool g_shown = false;

// Called by the library during a transfer. index counts within the current call, so g_offset is
// added: message 3 of the second range of 255 shows as 258. The trailing blanks cover the end of a
// longer earlier line.
int32_t VEXOR_SCRIPT ShowProgress(int32_t index, int32_t bytes) {
  if (g_total > 0) {
    std::fprintf(stderr, "\rmessage %d of %d, %ld bytes   ", g_offset + index, g_total, static_cast<long>(bytes));
  } else {
    std::fprintf(stderr, "\rmessage %d, %ld bytes   ", g_offset + index, static_cast<long>(bytes));
  }
  g_shown = true;
  return 0;
}

}  // namespace

// Appends a tab and the address of ShowProgress in decimal to the user text, which is how the
// callback reaches the library. When standard error is no terminal the user stays as it is and no
// progress is drawn.
std::string WithProgress(const std::string& user, int offset, int total) {
  if (!platform::ErrorIsTerminal()) return user;
  g_offset = offset;
  g_total = total;
  return user + "\t" + std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(&ShowProgress)));
}

// Ends the line just when one was drawn, and resets the flag so that the next range starts afresh.
void EndProgress() {
  if (g_shown) std::fputc('\n', stderr);
  g_shown = false;
}

int VEXOR_PLAIN CollectItem(const char* item, void* context) {
  ReceiveResult* r = static_cast<ReceiveResult*>(context);
  r->items.push_back(item != nullptr ? item : "");
  ++r->count;
  return 0;
}

// Null tells the library that no folder was chosen. With --maildir the folder is the Maildir's
// temporary one, from which PrintSaved delivers.
const char* FolderOf(const ReceiveOptions& o) {
  return o.haveFolder || !o.maildir.empty() ? o.hostFolder.c_str() : nullptr;
}

int ReceiveFailure(const ReceiveOptions& o, const ReceiveProtocol& p, const std::string& error) {
  // A number past the mailbox's end is the caller's mistake: say which, and
  // how many there are when the library's text tells it ("+OK 21 12836").
  static const char kOver[] = "Over Message number";
  if (error.compare(0, sizeof kOver - 1, kOver) == 0) {
    const size_t digits = o.command.find_first_of("0123456789");
    std::string text = error + ": no message " +
                       (digits == std::string::npos ? "of that number" : std::to_string(std::atol(o.command.c_str() + digits)));
    const size_t ok = error.find("+OK ");
    if (ok != std::string::npos) text += " (the mailbox has " + std::to_string(std::atol(error.c_str() + ok + 4)) + ")";
    return Fail(kUsage, text);
  }
  Peer peer = PeerOf(o.server, o.tls == "tls" ? p.tlsPort : p.plainPort);
  peer.folder = o.haveFolder ? o.folder : o.maildir;
  return LibraryFailure(error, peer);
}

bool PrintSaved(const ReceiveOptions& o, const std::vector<std::string>& items, std::vector<std::string>* delivered) {
  bool ok = true;
  for (const std::string& item : items) {
    std::string shown = item;
    if (!o.maildir.empty() && !item.empty()) {
      shown = platform::DeliverToMaildir(item, platform::TerminalToPath(o.maildir));
      if (shown.empty()) {
        Error("cannot deliver " + item + " into the Maildir");
        ok = false;
        continue;
      }
      if (delivered != nullptr) delivered->push_back(item.substr(item.find_last_of("/\\") + 1));
    }
    PrintItem(o, 0, shown);
  }
  return ok;
}

int RunReceiveCommand(const Args& args, const ReceiveProtocol& p) {
  if (OptionReader(args, 1).Help()) return std::fputs(p.help, stdout), 0;
  ReceiveOptions o;
  if (!Parse(args, p, &o)) return o.status;
  UseCaFile(o.cacert);
  std::string password;
  PasswordSource source{o.passwordFile, o.passwordCommand, o.account.empty() ? nullptr : &o.fromAccount};
  Status got = o.login == 'x' || o.login == 'o' ? ObtainTokenLogin(source, p.passwordVariable, p.name, &password)
                                                : ObtainPassword(source, p.passwordVariable, p.name, &password);
  if (got != kOk) return got;
  if (password.empty()) return Fail(kUsage, std::string(p.name) + ": the password is empty");
  // The library reads a letter and a blank in front of a password as the
  // login's marker: such a password can only go with a login option.
  if (o.login == 0 && password.size() > 1 && password[1] == ' ' && std::strchr(p.markers, password[0]) != nullptr) {
    return Fail(kUsage, std::string(p.name) + ": a password beginning with '" + password.substr(0, 2) + "' needs " +
                            p.loginOptions);
  }
  // The password's bytes go as they are, as vexor send sends them.
  o.hostPassword = o.login != 0 ? std::string(1, o.login) + " " + password : password;
  o.hostUser = platform::TerminalToHost(o.user);
  o.hostMailbox = platform::TerminalToHost(o.mailbox);
  if (!o.maildir.empty()) {
    const std::string maildir = platform::TerminalToPath(o.maildir);
    std::string why;
    if (!platform::MakeMaildir(maildir, &why)) return Fail(kLocalFile, "--maildir " + o.maildir + ": " + why);
    // Mail is private: the messages are made for their owner alone.
    platform::OwnerOnlyNewFiles();
    o.hostFolder = platform::MaildirTmp(maildir);
  } else if (o.haveFolder) {
    o.hostFolder = platform::TerminalToPath(o.folder);
  }
  if (p.special != nullptr) {
    const int special = p.special(o);
    if (special >= 0) return special;
  }

  const std::string word = UpperWord(o.command);
  if (word == "SAVEALL" || word == "SAVEALLD") return SaveEverything(o, p, word == "SAVEALLD");
  const bool saving = word == "SAVE" || word == "SAVD" || word == "SAVU";
  std::string user = o.hostUser;
  if (saving) {
    long n = std::strtol(o.command.c_str() + std::min<size_t>(o.command.size(), 5), nullptr, 10);
    size_t dash = o.command.find('-');
    long m = dash != std::string::npos ? std::strtol(o.command.c_str() + dash + 1, nullptr, 10) : 0;
    user = WithProgress(user, 0, m >= n ? static_cast<int>(m - n + 1) : 1);
  }
  if (word == "SAVD" && !o.maildir.empty()) {
    int saved = 0;
    return SaveDeliverDelete(o, p, user, "SAVE" + o.command.substr(4), &saved);
  }
  // Ranges of saves go whole, however long, in the one login.
  ReceiveResult r = (word == "SAVE" || word == "SAVD" ? p.each : p.call)(o, user, o.command, FolderOf(o));
  EndProgress();
  bool printed = true;
  if (saving) {
    printed = PrintSaved(o, r.items);
  } else {
    // Listings count from the range's first number (1 without one).
    long first = std::strtol(o.command.c_str() + std::min<size_t>(o.command.size(), 4), nullptr, 10);
    if (first <= 0) first = 1;
    for (size_t i = 0; i < r.items.size(); ++i) PrintItem(o, first + static_cast<long>(i), r.items[i]);
  }
  // DELE and DELU report their count in the error buffer.
  if ((word == "DELE" || word == "DELU") && r.error.find(" message(s) deleted") != std::string::npos) {
    Print(stdout, r.error);
    std::fputc('\n', stdout);
    return std::atoi(r.error.c_str()) > 0 ? 0 : 1;
  }
  if (!r.error.empty()) return ReceiveFailure(o, p, r.error);
  return printed ? kOk : kLocalFile;
}

}  // namespace cli
