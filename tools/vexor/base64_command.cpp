// vexor base64: Base64 and MIME encoded words.
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "help_texts.h"
#include "platform/terminal.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/base64.txt (the man page's table of options too).
const char* const kBase64Help = help_texts::kBase64;

const std::vector<Option> kBase64Options = {{"file", true}, {"output", true}};

}  // namespace

int Base64Command(const Args& args) {
  OptionReader reader(args, 1, "base64", kBase64Options);
  if (reader.Help()) return std::fputs(kBase64Help, stdout), 0;
  std::string name, value, mode, text, file, output;
  bool haveText = false;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return kUsage;
    if (name == "file") file = value;
    else if (name == "output") output = value;
    else if (!name.empty()) return reader.UnknownOption(name), kUsage;
    else if (mode.empty()) mode = value;
    else if (!haveText) text = value, haveText = true;
    else return reader.Fail("base64 takes one TEXT"), 2;
  }
  static const char* const kModes[] = {"encode", "decode", "word", "decode-words"};
  int m = -1;
  for (int i = 0; i < 4; ++i) {
    if (mode == kModes[i] || mode == std::to_string(i)) m = i;
  }
  if (m < 0 && !mode.empty()) {
    const std::string nearest = NearestName(mode, {std::begin(kModes), std::end(kModes)});
    return reader.Fail("base64: unknown mode " + mode + (nearest.empty() ? "" : "; did you mean " + nearest + "?")), 2;
  }
  if (m < 0) return reader.Fail("base64 needs a MODE"), 2;

  std::string in;
  if (haveText) {
    in = m == 1 ? text : platform::TerminalToHost(text);
  } else {
    if (!ReadFileBytes(file.empty() ? "-" : platform::TerminalToPath(file), &in)) {
      return Fail(kLocalFile, "cannot read " + (file.empty() ? std::string("standard input") : file));
    }
    // Text read from a terminal or file ends in a line end that is no part of it.
    if (m != 0) {
      while (!in.empty() && (in.back() == '\n' || in.back() == '\r')) in.pop_back();
    }
    if (m >= 2 && file.empty()) in = platform::TerminalToHost(in);
  }
  if (m >= 2 && in.find('\0') != std::string::npos) return reader.Fail("the text holds a NUL byte"), 2;
  // The library passes over what is no Base64, as mail needs; asked to
  // decode, the command says so rather than print nothing.
  if (m == 1) {
    const size_t bad = in.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n");
    if (bad != std::string::npos) {
      char shown[8];
      const unsigned char c = static_cast<unsigned char>(in[bad]);
      if (c >= 0x21 && c < 0x7F) std::snprintf(shown, sizeof shown, "'%c'", c);
      else std::snprintf(shown, sizeof shown, "0x%02X", c);
      return Fail(kUsage, "base64: the input is no Base64: " + std::string(shown) + " at byte " + std::to_string(bad + 1));
    }
  }

  size_t size = in.size() * 5 + 64;
  std::vector<char> out(size);
  int n = VBase64(m, in.c_str(), static_cast<int>(in.size()), out.data(), static_cast<int>(size));
  if (n < 0) return Error("the Base64 input does not fit"), 1;
  std::string result(out.data(), static_cast<size_t>(n));
  if (!output.empty()) {
    FILE* f = platform::OpenPath(platform::TerminalToPath(output), "wb");
    if (f == nullptr || std::fwrite(result.data(), 1, result.size(), f) != result.size()) {
      if (f) std::fclose(f);
      return Fail(kLocalFile, "cannot write " + output);
    }
    std::fclose(f);
    return 0;
  }
  platform::WriteTerminal(stdout, result + "\n");
  return 0;
}

