#include "receive/receive_checks.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/ascii_case.h"
#include "platform/host_text.h"
#include "foundation/text_files.h"
#include "platform/platform.h"
#include "receive/uid_names.h"

namespace {

constexpr size_t kMaxCommand = 63;

// The library commands, matched as prefixes in this order.
enum Numbers {
  kNone,      // no numbers
  kRange,     // n or n-m after the fifth character
  kListing,   // a range after a blank as the fifth character, or none
};
const struct {
  const char* prefix;
  Numbers numbers;
} kCommands[] = {
    {"STAT", kNone},     {"LIST", kListing}, {"SAVEALL", kNone}, {"SAVEALLD", kNone}, {"UIDL", kListing},
    {"SIZE", kListing},  {"SAVE ", kRange},  {"SAVD ", kRange},  {"DELE ", kRange},   {"DELU ", kNone},
};

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool CommandIsValid(const char* command, bool withFolders) {
  if (std::strlen(command) > kMaxCommand) return false;
  if (withFolders && EqualsNoCase(command, "FOLDERS")) return true;
  // Saving one message by its unique id: what a watch saves is then the
  // message it saw, whatever others removed meanwhile.
  if (withFolders && StartsWithNoCase(command, "SAVU ")) {
    return command[5] != '\0' && !HasLineBreak(FileNameToUid(command + 5).c_str());
  }
  if (withFolders && StartsWithNoCase(command, "IDLE ")) {
    char* end = nullptr;
    const long known = std::strtol(command + 5, &end, 10);
    return end != command + 5 && known >= 0;
  }
  for (const auto& entry : kCommands) {
    if (!StartsWithNoCase(command, entry.prefix)) continue;
    if (StartsWithNoCase(command, "DELU ")) {
      // A decoded id must not carry a line end into the conversation.
      return !HasLineBreak(FileNameToUid(command + 5).c_str());
    }
    long n = 0, m = 0;
    if (entry.numbers == kNone) return true;
    if (entry.numbers == kListing) {
      // A listing's range counts from 1 (0 means from the first): nothing
      // below it names a message.
      if (command[4] == ' ') CommandNumbers(command, &n, &m);
      return n >= 0 && m >= 0;
    }
    CommandNumbers(command, &n, &m);
    return n >= 1 && (m == 0 || m >= n);
  }
  return false;
}

// False when the folder names no directory.
bool FolderText(const char* folder, char* out) {
  if (folder == nullptr || folder[0] == ' ') {
    platform::TempFolder(out, kFolderArea);
    return true;
  }
  const char* path = folder;
  if (*path == '>') ++path;
  if (*path == '<') ++path;
  if (*path == '\0' || GetPathKind(path) != 0) return false;
  const size_t n = std::strlen(folder);
  // A cut text would name another folder.
  if (n + 2 > kFolderArea) return false;
  std::memcpy(out, folder, n + 1);
  if (folder[n - 1] != platform::kPathSeparator) {
    out[n] = platform::kPathSeparator;
    out[n + 1] = '\0';
  }
  return true;
}

}  // namespace

namespace {

// A number of the command as an int: beyond its range it stops at the
// ends, as a 32-bit strtol does, so the handlers' ints never wrap.
long CommandNumber(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
}

}  // namespace

void CommandNumbers(const char* command, long* n, long* m) {
  *n = CommandNumber(command + 5);
  const char* dash = host::FindChar(command, '-');
  *m = dash != nullptr ? CommandNumber(dash + 1) : 0;
}

bool CheckReceiveArguments(const ReceiveArguments& call, bool withFolders, ReceiveReport& report,
                           char* folderText) {
  if (call.server == nullptr) {
    report.Fail("Invalid Server field");
    return false;
  }
  // A line end in a field would start a command of the caller's making.
  if (call.user == nullptr || *call.user == '\0' || HasLineBreak(call.user)) {
    report.Fail("Invalid NAME field");
    return false;
  }
  if (call.password == nullptr || *call.password == '\0' || HasLineBreak(call.password)) {
    report.Fail("Invalid PASSWORD field");
    return false;
  }
  if (call.command == nullptr || *call.command == '\0' || HasLineBreak(call.command)) {
    report.Fail("Invalid COMMAND field");
    return false;
  }
  if (call.array == nullptr) {
    report.Fail("Invalid RETARRAY field");
    return false;
  }
  if (!CommandIsValid(call.command, withFolders)) {
    report.Fail("Invalid COMMAND field");
    return false;
  }
  if (!FolderText(call.folder, folderText)) {
    report.Fail("Path is not Directory");
    return false;
  }
  return true;
}
