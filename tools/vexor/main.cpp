// vexor: the command line of the library. It is a host program like any
// other: it reaches the library through vexor.h only, takes and prints the
// terminal's text and hands the library host text: UTF-8 under a UTF-8 or
// the C/POSIX locale, Shift_JIS otherwise (VEXOR_HOST_CHARSET decides when
// set).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/terminal.h"
#include "vexor.h"

namespace {

using cli::Args;

int Version(const Args& args) {
  if (cli::OptionReader(args, 1).Help()) {
    std::printf("usage: vexor version (or vexor --version)\n"
                "Prints the project's version and the version text of the loaded library.\n");
    return 0;
  }
  std::printf("vexor %s (%s)\n", VEXOR_PROJECT_VERSION, VexorVersion());
  return 0;
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: vexor <command> [options]\n"
               "commands:\n"
               "  send       send one message over SMTP\n"
               "  base64     Base64 and MIME encoded words\n"
               "  read       decode a saved mail file\n"
               "  sort       list a folder of saved mail sorted and selected by fields\n"
               "  ftp        one FTP transfer or command\n"
               "  pop3       list, save and delete mail over POP3\n"
               "  imap       list, save and delete mail over IMAP, or watch a mailbox\n"
               "  oauth      sign in to an OAuth 2.0 provider, print a token, sign out\n"
               "  version    print the versions (also --version)\n"
               "Run 'vexor <command> --help' (or 'vexor help <command>') for a command's\n"
               "options; -v is --verbose; '--' ends the options.\n"
               "Exit status: 0 success, 1 other failure, 2 usage error, 3 name lookup or\n"
               "connection, 4 TLS or certificate, 5 login refused, 6 command or message\n"
               "refused by the server, 7 local file or folder.\n");
  return out == stdout ? 0 : 2;
}

struct Command {
  const char* name;
  int (*run)(const Args&);
};

// The command table; Usage lists the same words.
const Command kCommands[] = {
    {"send", SendCommand},
    {"base64", Base64Command},
    {"read", ReadCommand},
    {"sort", SortCommand},
    {"ftp", FtpCommand},
    {"pop3", Pop3Command},
    {"imap", ImapCommand},
    {"oauth", OAuthCommand},
    {"version", Version},
};

}  // namespace

int main(int argc, char** argv) {
  VexorSetHostCharset(platform::HostCharsetName());
  Args args = platform::TerminalArguments(argc, argv);
  // The last command sent tells a refused login from another refusal.
  cli::WatchConversation(false);
  // "vexor --verbose COMMAND ..." as well as "vexor COMMAND ... --verbose".
  while (!args.empty() && (args[0] == "--verbose" || args[0] == "-v")) {
    cli::WatchConversation(true);
    args.erase(args.begin());
  }
  if (args.empty()) return Usage(stderr);
  // "vexor help send" is "vexor send --help".
  if (args[0] == "help" && args.size() > 1) args = {args[1], "--help"};
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout);
  if (command == "--version" || command == "-V") return Version({"version"});
  std::vector<std::string> names;
  for (const Command& c : kCommands) {
    if (command == c.name) return c.run(args);
    names.push_back(c.name);
  }
  std::string nearest = cli::NearestName(command, names);
  cli::Error("unknown command '" + command + "'" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?"));
  return Usage(stderr);
}
