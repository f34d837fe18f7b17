// The argument checks of the receive entry points (VPOP3, VIMAP), run in
// their order before anything connects, and the command words they share.
#pragma once

#include <cstddef>

#include "receive/receive_report.h"

constexpr size_t kFolderArea = 512;

struct ReceiveArguments {
  const char* server;
  const char* user;
  const char* password;
  const char* command;
  const char* folder;
  const int* array;
};

// False with the error text set when a check fails. folderText (kFolderArea
// bytes) receives the folder as the handlers take it: the mode character
// kept, the separator at the end, the temporary folder for none. withFolders
// also accepts IMAP's own commands: FOLDERS (the mailbox names) and IDLE n
// [seconds] (waiting for news of a mailbox of n messages).
bool CheckReceiveArguments(const ReceiveArguments& call, bool withFolders, ReceiveReport& report,
                           char* folderText);

// n after the fifth character, and m after the first '-' (0 without one),
// each kept within the range of an int.
void CommandNumbers(const char* command, long* n, long* m);
