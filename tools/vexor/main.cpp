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
    std::printf("usage: vexor version\nPrints the version text of the loaded library.\n");
    return 0;
  }
  std::printf("%s\n", VexorVersion());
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
               "  version    print the library's version text\n"
               "Run 'vexor <command> --help' for a command's options.\n");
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
    {"version", Version},
};

}  // namespace

int main(int argc, char** argv) {
  VexorSetHostCharset(platform::HostCharsetName());
  Args args = platform::TerminalArguments(argc, argv);
  if (args.empty()) return Usage(stderr);
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout);
  for (const Command& c : kCommands) {
    if (command == c.name) return c.run(args);
  }
  cli::Error("unknown command '" + command + "'");
  return Usage(stderr);
}
