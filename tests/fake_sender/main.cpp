// Writes "started:" and its arguments, one a line, into the log file named
// by the hand-off file it is given; the hand-off file stays.
#include <cstdio>
#include <string>

#include "send/handoff.h"
#include "support/test_support.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HandoffFields fields;
  if (!ReadHandoff(argv[argc - 1], &fields)) return 3;
  std::string text = "started:";
  for (int i = 1; i < argc; ++i) text += std::string("\n") + argv[i];
  // Written whole under another name first, so the test never reads half.
  std::string partial = fields.logFile + ".part";
  if (!testing_support::WriteWholeFile(partial, text)) return 4;
  return std::rename(partial.c_str(), fields.logFile.c_str()) == 0 ? 0 : 5;
}
