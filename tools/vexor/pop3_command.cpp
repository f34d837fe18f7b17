// vexor pop3: one POP3 command against a mailbox, listings in the
// terminal's text, a progress line on a terminal while mail is saved.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "help_texts.h"
#include "receive_cli.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/pop3.txt (the man page's table of options too).
const char* const kPop3Help = help_texts::kPop3;

// Adapts VPOP3 to the call signature shared by the receiving commands. The user text may carry the
// progress suffix from WithProgress, so it comes as its own parameter and not from the options.
ReceiveResult CallPop3(const ReceiveOptions& o, const std::string& user, const std::string& command,
                       const char* folder) {
  // VPOP3 is handed pointers to writable characters, so it gets local copies and the caller's
  // strings stay untouched.
  std::string name = user, password = o.hostPassword, text = command;
  VexorStringArray array;
  std::memset(&array, 0, sizeof array);
  // Starts as all zeros, so an error text that is never written reads as empty, which the callers
  // take as success.
  char error[VEXOR_POP3_ERROR_SIZE + 1] = {0};
  ReceiveResult r;
  r.count = VPOP3(o.server.c_str(), &name[0], &password[0], &text[0], folder, reinterpret_cast<int*>(&array), error);
  // The items are copied into strings before VFreeArray releases them. A null item becomes "" to
  // keep the positions, because listings number messages by position. A count of zero or less
  // skips the loop.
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

// Receives the options that the shared parser does not know. The letter stored in login is later
// put in front of the password with a blank, so --apop sends "a " and the password. Neither option
// takes a value, so that parameter has no name.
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
