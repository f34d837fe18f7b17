// Option reading shared by every vexor command.
#include <algorithm>

#include "cli.h"

namespace cli {

namespace {

// Letters changed, missing, extra or two swapped, each counting one.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. Row and column
  // 0 stand for an empty text, hence the extra one in both sizes.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one step from the cell two back on both sides: "sned"
      // against "send" gives 1, where changing both letters would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// Returns the known name with the smallest distance within the allowance, the earlier one on a
// tie, or "" when none is near enough. For "sned" and "send" the allowance is max(1, 4 / 3) = 1,
// so the swap is accepted.
std::string NearestName(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& candidate : known) {
    size_t distance = EditDistance(name, candidate);
    // A third of the name may be wrong, and at least one letter.
    size_t allowed = std::max<size_t>(1, std::min(name.size(), candidate.size()) / 3);
    if (distance > allowed) continue;
    if (best.empty() || distance < bestDistance) best = candidate, bestDistance = distance;
  }
  // A prefix of one option only ("--pass" for "--password-file") says
  // which one was meant, too.
  if (best.empty() && name.size() >= 2) {
    for (const std::string& candidate : known) {
      if (candidate.compare(0, name.size(), name) != 0) continue;
      // A second match makes the prefix ambiguous, so no suggestion is given.
      if (!best.empty()) return "";
      best = candidate;
    }
  }
  return best;
}

bool OptionReader::Done() {
  while (!operandsOnly_ && next_ < args_.size() &&
         (args_[next_] == "--verbose" || args_[next_] == "-v" || args_[next_] == "--")) {
    if (args_[next_] != "--") WatchConversation(true);
    else operandsOnly_ = true;
    ++next_;
  }
  return next_ >= args_.size();
}

bool OptionReader::Help() const {
  for (size_t i = 0; i < args_.size(); ++i) {
    if (args_[i] == "--") return false;
    if (args_[i] == "--help" || args_[i] == "-h") return true;
  }
  return false;
}

const Option* OptionReader::Find(const std::string& name) const {
  for (const Option& option : options_) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// eq is the position of the first '=' in arg, or npos. A value may follow it, "--save=DIR", or be
// the next argument, which is taken as it stands even when it begins with a dash.
bool OptionReader::TakeValue(const std::string& arg, size_t eq, bool takesValue, std::string* name,
                             std::string* value) {
  if (!takesValue) return eq == std::string::npos || Fail("--" + *name + " takes no value");
  if (eq != std::string::npos) {
    *value = arg.substr(eq + 1);
    return true;
  }
  if (next_ >= args_.size()) return Fail("--" + *name + " needs a value");
  *value = args_[next_++];
  return true;
}

// An operand comes back with an empty name and its text in value. False means either the end or an
// error already reported, so callers ask Done first to tell them apart. In this overload the
// callback decides which options take a value, and "-x" is an operand.
bool OptionReader::Next(std::string* name, std::string* value, bool (*takesValue)(const std::string&)) {
  value->clear();
  name->clear();
  if (Done()) return false;
  const std::string& arg = args_[next_++];
  if (operandsOnly_ || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
    *value = arg;
    return true;
  }
  size_t eq = arg.find('=');
  *name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  return TakeValue(arg, eq, takesValue(*name), name, value);
}

bool OptionReader::Next(std::string* name, std::string* value) {
  value->clear();
  name->clear();
  if (Done()) return false;
  const std::string& arg = args_[next_++];
  // A lone "-" is an operand (standard input); "-x" is no option of ours.
  if (!operandsOnly_ && arg.size() >= 2 && arg[0] == '-' && arg != "-") {
    if (arg[1] != '-') return UnknownOption(arg.substr(1));
    size_t eq = arg.find('=');
    *name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // An unknown name has to stop here, since without its table entry nothing tells whether the
    // next argument is its value.
    const Option* option = Find(*name);
    if (option == nullptr) return UnknownOption(*name);
    return TakeValue(arg, eq, option->takesValue, name, value);
  }
  *value = arg;
  return true;
}

bool OptionReader::Fail(const std::string& message) {
  Error(message);
  return false;
}

bool OptionReader::UnknownOption(const std::string& name) {
  std::vector<std::string> known = {"verbose", "help"};
  for (const Option& option : options_) known.push_back(option.name);
  std::string message = (command_.empty() ? "" : command_ + ": ") + "unknown option --" + name;
  // The names other programs use for the login and the password.
  if ((name == "user" || name == "username") && Find("login") != nullptr) return Fail(message + "; did you mean --login?");
  if ((name == "login" || name == "username") && Find("user") != nullptr) return Fail(message + "; did you mean --user?");
  if (name == "password" || name == "pass" || name == "passwd") {
    static const struct { const char* command; const char* variable; } kVariables[] = {
        {"send", "VEXOR_SMTP_PASSWORD"}, {"pop3", "VEXOR_POP3_PASSWORD"},
        {"imap", "VEXOR_IMAP_PASSWORD"}, {"ftp", "VEXOR_FTP_PASSWORD"}};
    std::string variable;
    for (const auto& v : kVariables) {
      if (command_ == v.command) variable = std::string(", or ") + v.variable;
    }
    return Fail(message + ": a password on the command line could be read by other users of the machine; give it with "
                          "--password-file FILE, --password-command CMD, --account NAME" + variable);
  }
  std::string nearest = NearestName(name, known);
  if (!nearest.empty()) message += "; did you mean --" + nearest + "?";
  return Fail(message);
}

}  // namespace cli
