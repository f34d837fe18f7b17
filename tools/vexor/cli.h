// Shared pieces of the vexor commands: option reading, terminal errors,
// files and passwords. Each command lives in a file of its own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "vexor.h"

namespace cli {

using Args = std::vector<std::string>;

// Writes "vexor: text" to standard error in the terminal's encoding.
void Error(const std::string& hostText);

// Options come as "--name value" or "--name=value"; the rest are operands.
class OptionReader {
 public:
  explicit OptionReader(const Args& args, size_t first) : args_(args), next_(first) {}

  bool Done() const { return next_ >= args_.size(); }
  bool Help() const {
    for (size_t i = 0; i < args_.size(); ++i) {
      if (args_[i] == "--help" || args_[i] == "-h") return true;
    }
    return false;
  }
  // Takes the next argument: an option name into name (with its value, when
  // it takes one) or an operand (name empty).
  bool Next(std::string* name, std::string* value, bool (*takesValue)(const std::string&)) {
    const std::string& arg = args_[next_++];
    value->clear();
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      name->clear();
      *value = arg;
      return true;
    }
    size_t eq = arg.find('=');
    *name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (!takesValue(*name)) return eq == std::string::npos || (Fail("--" + *name + " takes no value"), false);
    if (eq != std::string::npos) {
      *value = arg.substr(eq + 1);
      return true;
    }
    if (next_ >= args_.size()) return Fail("--" + *name + " needs a value"), false;
    *value = args_[next_++];
    return true;
  }
  bool Fail(const std::string& message) {
    Error(message);
    return false;
  }

 private:
  const Args& args_;
  size_t next_;
};

// Reads a whole file ("-" is standard input).
bool ReadFileBytes(const std::string& path, std::string* out);

// Host programs hand the library text with CR LF line ends.
std::string WithCrLf(const std::string& text);

// A TAB, CR or LF would start a new item of the library's field languages or
// a new protocol line: no single value may carry one.
bool Plain(const std::string& value, const std::string& option);

// The password never travels on the command line, where other users of the
// machine could read it: the first line of passwordFile, else the variable
// envName. needs names the option that asked for it, for the error text.
bool ReadPassword(const std::string& passwordFile, const char* envName, const std::string& needs,
                  std::string* password);

// The server text with the TLS field ("tls" or "starttls") behind its
// time-out, filling in an absent port (implicitPort for "tls", plainPort
// for "starttls") and an empty time-out. False when the text has a TLS
// field already.
bool WithTlsField(const std::string& server, const std::string& word, int implicitPort, int plainPort,
                  std::string* out);

// Takes the texts out of a scripting result and clears it: true for an
// array of texts, false for one text (an error) or none.
bool VariantTexts(VexorVariant* result, std::vector<std::u16string>* texts);

}  // namespace cli

// The commands; args[0] is the command word.
int SendCommand(const cli::Args& args);
int Base64Command(const cli::Args& args);
int SortCommand(const cli::Args& args);
int ReadCommand(const cli::Args& args);
int FtpCommand(const cli::Args& args);
int Pop3Command(const cli::Args& args);
