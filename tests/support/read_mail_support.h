// Mail files and VMIME calls for the reading tests.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace read_testing {

// Text with LF line ends turned into CR LF.
std::string Crlf(const std::string& text);

struct Outcome {
  int count = 0;
  std::string error;
  std::vector<std::string> items;
};

// Writes mail into a file of dir and runs VMIME on it.
Outcome RunVmime(const testing_support::TempDir& dir, const std::string& command,
                 const std::string& mail, const char* folder);
// VMIME on an existing file.
Outcome RunVmimeOnFile(const std::string& command, const std::string& path, const char* folder);

}  // namespace read_testing
