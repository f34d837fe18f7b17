// vexor pop3: one POP3 command against a mailbox, listings in the
// terminal's text, a progress line on a terminal while mail is saved.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "receive_cli.h"
#include "vexor.h"

using namespace cli;

namespace {

const char kPop3Help[] =
    "usage: vexor pop3 SERVER --user NAME [--apop | --apop-only] COMMAND [--folder DIR]\n"
    "Runs one POP3 command. SERVER is host[:port[:timeout]]; port 110, timeout 120 s.\n"
    "The password is the first line of --password-file FILE, or VEXOR_POP3_PASSWORD.\n"
    "  --apop               log in with APOP, with USER/PASS when the server has none\n"
    "  --apop-only          log in with APOP only\n"
    "  --auth plain|xoauth2|oauthbearer\n"
    "                       log in with AUTH PLAIN, XOAUTH2 or OAUTHBEARER; the\n"
    "                       password is then the OAuth 2.0 access token, or, with\n"
    "                       an --account that names an OAuth provider, the library\n"
    "                       gets and renews the token itself (vexor oauth --help);\n"
    "                       only where the server offers it, a token inside TLS only\n"
    "  --tls                TLS from the first byte (port 995 unless given)\n"
    "  --starttls           STLS after the greeting; it must succeed. Certificates are\n"
    "                       always checked; VEXOR_CA_FILE may name a further trusted\n"
    "                       CA file (PEM)\n"
    "  --json               one JSON object a line (JSON Lines, always UTF-8):\n"
    "                       {\"message\":n,\"subject\":...} for\n"
    "                       LIST, {\"message\":n,\"size\":...} for SIZE, {\"uid\":...} for\n"
    "                       UIDL, {\"path\":...} for the saves\n"
    "  --password-command CMD  the password is what CMD prints (started without a shell)\n"
    "  --account NAME       server, user, login type, TLS and password from the account\n"
    "                       file (vexor(1)); SERVER may then be left out\n"
    "  --cacert FILE        a further trusted CA file (PEM), as VEXOR_CA_FILE\n"
    "  --verbose            show the conversation on standard error, secrets masked\n"
    "  --folder DIR         where SAVE, SAVD and SAVEALL(D) put messages (default: the\n"
    "                       temporary folder); >DIR names files by unique id and\n"
    "                       reports ones saved before, <DIR skips them and a range\n"
    "                       counts only messages not saved yet (with 1-6 saved,\n"
    "                       SAVE 1-2 fetches 7 and 8)\n"
    "  --maildir DIR        deliver saved messages into the Maildir DIR (new/); SAVD\n"
    "                       and SAVEALLD delete each only once it lies there\n"
    "Commands: STAT; LIST, SIZE, UIDL [n[-m]]; SAVE n[-m]; SAVD n[-m] (save, then\n"
    "delete); SAVEALL; SAVEALLD (every message); DELE n[-m];\n"
    "DELU ID (ID in file-name form).\n"
    "Prints one line an item (LIST: the number, a blank, then Subject, From and\n"
    "Date, TAB-separated; SAVE: the saved files). Exit status 0 on success; otherwise the library's error\n"
    "text goes to standard error with the status of its kind (vexor --help).\n";

ReceiveResult CallPop3(const ReceiveOptions& o, const std::string& user, const std::string& command,
                       const char* folder) {
  std::string name = user, password = o.hostPassword, text = command;
  VexorStringArray array;
  std::memset(&array, 0, sizeof array);
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  ReceiveResult r;
  r.count = VPOP3(o.server.c_str(), &name[0], &password[0], &text[0], folder, reinterpret_cast<int*>(&array), error);
  for (int i = 0; i < r.count; ++i) r.items.push_back(array.items[i] != nullptr ? array.items[i] : "");
  if (r.count > 0) VFreeArray(reinterpret_cast<int*>(&array));
  r.error = error;
  return r;
}

ReceiveResult EachPop3(const ReceiveOptions& o, const std::string& user, const std::string& command,
                       const char* folder) {
  std::string name = user, password = o.hostPassword, text = command;
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  ReceiveResult r;
  VPOP3Each(o.server.c_str(), &name[0], &password[0], &text[0], folder, CollectItem, &r, error);
  r.error = error;
  return r;
}

bool TakePop3Option(const std::string& name, const std::string&, ReceiveOptions* o, OptionReader* reader) {
  if (name == "apop") o->login = 'a';
  else if (name == "apop-only") o->login = 'A';
  else return reader->UnknownOption(name);
  return true;
}

}  // namespace

int Pop3Command(const Args& args) {
  static const ReceiveProtocol kPop3 = {
      "pop3", kPop3Help, "VEXOR_POP3_PASSWORD", 110, 995, "aApxo", "--apop, --apop-only or --auth",
      {{"apop", false}, {"apop-only", false}},
      {"STAT", "LIST", "SIZE", "UIDL", "SAVE", "SAVD", "SAVEALL", "SAVEALLD", "DELE", "DELU"},
      CallPop3, EachPop3, TakePop3Option, nullptr};
  return RunReceiveCommand(args, kPop3);
}
