/*
 * Checks the arguments of VMIME, settles the output folder and passes the work to DecodeMailFile.
 * A failed check leaves its text in error and returns 0 before result is touched.
 */
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "foundation/ascii_case.h"
#include "foundation/temp_files.h"
#include "foundation/text_files.h"
#include "read/decode_mail.h"

namespace {

constexpr size_t kMaxCommandLength = 63;
constexpr size_t kFolderSize = 512;

bool KnownCommand(const char* command) {
  for (const char* keyword : {"GET", "GETNOF", "HEAD", "QUICK1", "QUICK2"}) {
    // Keywords match as prefixes in either case, so "get" and anything longer that begins with it
    // pass here.
    if (StartsWithNoCase(command, keyword)) return true;
  }
  return false;
}

}  // namespace

extern "C" VEXOR_API int VEXOR_CDECL VMIME(const char* command, const char* name,
                                           const char* folder, StringArray* result, char* error) {
  // Without an error buffer no failure could be reported, so nothing is tried.
  if (error == nullptr) return 0;
  const char* fault = nullptr;
  if (command == nullptr || command[0] == '\0') fault = "Invalid COMMAND field";
  else if (name == nullptr || name[0] == '\0') fault = "Invalid NAME field";
  else if (result == nullptr) fault = "Invalid RETARRAY field";
  else if (std::strlen(command) > kMaxCommandLength || !KnownCommand(command)) fault = "Invalid COMMAND field";
  else if (GetPathKind(name) != 1) fault = "File not exist";
  if (fault != nullptr) {
    std::strcpy(error, fault);
    return 0;
  }
  char workFolder[kFolderSize];
  if (folder != nullptr && folder[0] != ' ' && folder[0] != '\t') {
    const bool prefixed = folder[0] == '>' || folder[0] == '<';
    // The path is tried as given first; if that is no folder, a leading '>' or '<' is taken as a
    // mode character and the rest is tested. The character stays in workFolder for DecodeMailFile.
    if (GetPathKind(folder) != 0 && !(prefixed && GetPathKind(folder + 1) == 0)) {
      std::strcpy(error, "Path is not Directory");
      return 0;
    }
    int n = std::snprintf(workFolder, sizeof workFolder, "%s%c", folder, platform::kPathSeparator);
    if (n < 0 || static_cast<size_t>(n) >= sizeof workFolder) {
      std::strcpy(error, "file can't create");
      return 0;
    }
  } else {
    TemporaryFolder(workFolder, sizeof workFolder);
  }
  error[0] = '\0';
  result->count = 0;
  int count = DecodeMailFile(command, name, workFolder, result->items, error);
  result->count = count;
  return count;
}
