/*
 * Runs VMIME for the reading tests and copies the count, the error text and the strings into an
 * Outcome, which outlives the library's array.
 */
#include "support/read_mail_support.h"

#include "foundation/com_values.h"
#include "read/decode_mail.h"

namespace read_testing {

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Expects bare LF: "a\r\n" would come out as "a\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Outcome RunVmimeOnFile(const std::string& command, const std::string& path, const char* folder) {
  StringArray array{};
  char error[128] = "unchanged";
  Outcome outcome;
  outcome.count = VMIME(command.c_str(), path.c_str(), folder, &array, error);
  outcome.error = error;
  for (int i = 0; i < array.count; ++i) outcome.items.push_back(array.items[i]);
  // The strings must be copied out before this call gives the array back.
  VFreeArray(reinterpret_cast<int*>(&array));
  return outcome;
}

Outcome RunVmime(const testing_support::TempDir& dir, const std::string& command,
                 const std::string& mail, const char* folder) {
  std::string path = dir.File("saved-mail.txt");
  testing_support::WriteWholeFile(path, mail);
  return RunVmimeOnFile(command, path, folder);
}

}  // namespace read_testing
