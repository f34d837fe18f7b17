// What vexor pop3 and vexor imap share: their options (accounts, password
// sources, TLS, --json), the login marker of the password, the listings and
// their JSON form, the progress line, saving any number of messages in one
// login, Maildir delivery and the exit status. Each protocol names its own words, ports and library call.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "vexor.h"

namespace cli {

struct ReceiveOptions {
  std::string server, user, passwordFile, passwordCommand, account, cacert, folder, maildir, mailbox, command, tls;
  Account fromAccount;
  bool json = false;
  Status status = kUsage;  // of a failed parse
  bool haveFolder = false;
  bool haveMailbox = false;
  char login = 0;          // the password's marker: 'a', 'A', 'p', 'x' or none
  long stopAfter = 0;      // watch: stop after so many messages (0 never)
  long renew = 0;          // watch: IDLE renewed after so many seconds (0 the longest)
  // What the library is handed.
  std::string hostUser, hostPassword, hostFolder, hostMailbox;
};

struct ReceiveResult {
  int count = 0;
  std::vector<std::string> items;
  std::string error;
};

// One library call (VPOP3 or VIMAP): user may carry the callback, folder
// null for none.
using ReceiveCall = ReceiveResult (*)(const ReceiveOptions& o, const std::string& user, const std::string& command,
                                      const char* folder);

struct ReceiveProtocol {
  const char* name;              // "pop3"
  const char* help;
  const char* passwordVariable;  // "VEXOR_POP3_PASSWORD"
  int plainPort, tlsPort;
  const char* markers;           // letters the library reads as a login marker
  const char* loginOptions;      // the options that set one, for the error text
  std::vector<Option> options;   // beyond the shared ones
  std::vector<std::string> commandWords;
  ReceiveCall call;
  // The same call taking the items one at a time (VPOP3Each or VIMAPEach):
  // no cap on how many are saved in the one login.
  ReceiveCall each;
  // Takes an option of the protocol's own; false after a usage error.
  bool (*takeOption)(const std::string& name, const std::string& value, ReceiveOptions* o, OptionReader* reader);
  // Runs a command word of the protocol's own (watch), or returns -1.
  int (*special)(const ReceiveOptions& o);
};

int RunReceiveCommand(const Args& args, const ReceiveProtocol& protocol);
// How the each call hands its items over: into the ReceiveResult that
// context points at.
int VEXOR_PLAIN CollectItem(const char* item, void* context);
// The saved files as the command prints them (delivered into the Maildir
// first, when there is one); false when a delivery failed. delivered (may
// be null) gets the file name of each item delivered.
bool PrintSaved(const ReceiveOptions& o, const std::vector<std::string>& items,
                std::vector<std::string>* delivered = nullptr);
// With --maildir a deleting command deletes only what lies in new/: it saves
// with command (SAVE n-m or SAVEALL) under unique-id names into a folder of
// its own in tmp/, delivers and prints every saved message, and then
// deletes each delivered one by its unique id. *count: the messages saved.
// The exit status.
int SaveDeliverDelete(const ReceiveOptions& o, const ReceiveProtocol& protocol, const std::string& user,
                      const std::string& command, int* count);
// The user text carrying the progress line's callback (messages offset + i
// of total), and the end of that line.
std::string WithProgress(const std::string& user, int offset, int total);
void EndProgress();
// The folder text for the library: the Maildir's tmp, the --folder, or null.
const char* FolderOf(const ReceiveOptions& o);
// The exit status of a failed call, its text reported.
int ReceiveFailure(const ReceiveOptions& o, const ReceiveProtocol& protocol, const std::string& error);

}  // namespace cli
