// Accounts and password sources: the account file (or netrc), a program
// that prints the password, a password file, a variable.
#include <cstdlib>

#include "cli.h"
#include "platform/terminal.h"
#include "platform/user_programs.h"

namespace cli {

namespace {

// Reports and hands the status back, so a caller can refuse in one return statement.
Status Refuse(Status status, const std::string& message) {
  Error(message);
  return status;
}

// Blanks inside the text stay: in "  a b " the ends are 2 and 4, so three characters are kept.
// Text of blanks alone gives "".
std::string Trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

// An empty XDG_CONFIG_HOME counts as unset. The result is empty when there is no home folder
// either, and FindAccount then passes over the account file.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return xdg;
  std::string home = platform::HomeFolder();
  return home.empty() ? "" : home + "/.config";
}

// A file that others may change could name another server or run another
// program as this user, so it is refused whatever it holds; one that holds
// a password must be the user's alone, as netrc's rule has it.
Status PrivateOrRefused(const std::string& path, bool holdsPassword) {
  switch (platform::TrustOf(path)) {
    case platform::FileTrust::OtherOwner:
      return Refuse(kLocalFile, path + " belongs to another user: use a file of your own, chmod 600");
    case platform::FileTrust::WritableByOthers:
      return Refuse(kLocalFile, path + " may be changed by others: chmod 600 " + path);
    case platform::FileTrust::ReadableByOthers:
      if (holdsPassword) return Refuse(kLocalFile, path + " holds a password but others may read it: chmod 600 " + path);
      return kOk;
    case platform::FileTrust::Private:
    case platform::FileTrust::Unknown: return kOk;  // reading it tells what is wrong
  }
  return kOk;
}

// An "account NAME" line opens a section that runs to the next such line. Fields are stored while
// reading and the file's permissions are judged at the end, when it is known whether it holds a
// password; so the account may be used only if the status is kOk.
Status FromAccountFile(const std::string& path, const std::string& text, const std::string& name,
                       Account* account, bool* found) {
  bool inside = false, holdsPassword = false;
  size_t start = 0;
  int number = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Without a further line end, start moves past text.size(), which ends the loop: for "a\nb" it
    // becomes 4. A file that ends in a line end gives one last empty line, which is skipped.
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    size_t blank = line.find_first_of(" \t");
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : Trimmed(line.substr(blank));
    if (key == "account") {
      // Sections that repeat the name add to the same account, a later value replacing an earlier
      // one.
      inside = value == name;
      *found = *found || inside;
      continue;
    }
    if (!inside) {
      // Another account's password makes the file just as private. Other keys outside the wanted
      // section are not looked at, so an unknown one there is no error.
      if (key == "password") holdsPassword = true;
      continue;
    }
    // For tls and starttls the key itself is stored and its value ignored, the last one winning.
    // OAuth keys lose their first six characters and are appended in file order.
    if (key == "server") account->server = value;
    else if (key == "user") account->user = value;
    else if (key == "auth") account->auth = value;
    else if (key == "tls" || key == "starttls") account->tls = key;
    else if (key == "cacert") account->cacert = value;
    else if (key == "password") account->password = value, account->havePassword = true, holdsPassword = true;
    else if (key == "password-file") account->passwordFile = value;
    else if (key == "password-command") account->passwordCommand = value;
    else if (IsOAuthKey(key)) account->oauth.emplace_back(key.substr(6), value);
    else return Refuse(kUsage, path + ":" + std::to_string(number) + ": unknown key '" + key + "'");
  }
  return PrivateOrRefused(path, holdsPassword);
}

// netrc: "machine NAME login USER password PASS", tokens anywhere.
Status FromNetrc(const std::string& path, const std::string& text, const std::string& name, Account* account,
                 bool* found) {
  // Line ends separate tokens just as blanks do, so an entry may be spread over several lines.
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::string(" \t\r\n").find(text[i]) != std::string::npos) ++i;
    size_t begin = i;
    while (i < text.size() && std::string(" \t\r\n").find(text[i]) == std::string::npos) ++i;
    if (i > begin) tokens.push_back(text.substr(begin, i - begin));
  }
  bool inside = false, holdsPassword = false;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const std::string& key = tokens[t];
    const std::string value = t + 1 < tokens.size() ? tokens[t + 1] : "";
    if (key == "machine") {
      inside = value == name;
      // The machine name doubles as the server. Further entries of the same name still count, and
      // their login and password replace the earlier ones.
      if (inside && !*found) account->server = name;
      *found = *found || inside;
      ++t;
    } else if (key == "default") {
      // The default entry takes no value, so nothing is skipped here; it only ends the entry
      // before it, and its login is not used.
      inside = false;
    } else if (key == "login" || key == "password" || key == "account") {
      if (key == "password") holdsPassword = true;
      if (inside && key == "login") account->user = value;
      if (inside && key == "password") account->password = value, account->havePassword = true;
      // Steps over the value, so that a password spelled "machine" is not taken for a keyword.
      ++t;
    }
  }
  return PrivateOrRefused(path, holdsPassword);
}

}  // namespace

// The account file comes first, and netrc is read only when that file is absent or lacks the name.
// A refused or unreadable account file ends the search, even if netrc has the name.
Status FindAccount(const std::string& name, Account* account) {
  *account = Account();
  account->name = name;
  bool found = false;
  const std::string folder = ConfigFolder();
  std::string text;
  const std::string accounts = folder + "/vexor/accounts";
  if (!folder.empty() && platform::PathFileSize(accounts) >= 0) {
    if (!ReadFileBytes(accounts, &text)) return Refuse(kLocalFile, "cannot read " + accounts);
    Status s = FromAccountFile(accounts, text, name, account, &found);
    if (s != kOk || found) return s;
  }
  const std::string home = platform::HomeFolder();
  const std::string netrc = home + "/.netrc";
  text.clear();
  if (!home.empty() && platform::PathFileSize(netrc) >= 0) {
    if (!ReadFileBytes(netrc, &text)) return Refuse(kLocalFile, "cannot read " + netrc);
    Status s = FromNetrc(netrc, text, name, account, &found);
    if (s != kOk) return s;
  }
  if (!found) return Refuse(kUsage, "no account '" + name + "' in " + accounts + " or " + netrc);
  return kOk;
}

// Splits a command as a shell would, but expands nothing: pass "a b" C:\x gives the three words
// pass, a b and C:\x. Quoted and bare parts that touch form one word, and a quote left open runs
// to the end of the text.
std::vector<std::string> CommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      // In double quotes a backslash escapes a double quote or another backslash; in single quotes
      // it is an ordinary character.
      if (c == quote) quote = 0;
      else if (c == '\\' && quote == '"' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) word += text[++i];
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the quote itself, so that "" yields an empty word instead of none.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\\' && i + 1 < text.size() && std::string(" \t'\"\\").find(text[i + 1]) != std::string::npos) {
      // Only before a blank, a quote or itself, so a Windows path keeps
      // its backslashes.
      word += text[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The sources in order: a file or command given by the caller, the account's own password, the
// account's file or command, the variable envName, and last the terminal. The first one present
// decides; if it fails, the next is not tried.
Status ObtainPassword(const PasswordSource& source, const char* envName, const std::string& needs,
                      std::string* password) {
  password->clear();
  std::string file = source.file, command = source.command;
  // Either option given by the caller sets aside everything the account says about passwords, so
  // the two never mix.
  if (file.empty() && command.empty() && source.account != nullptr) {
    if (source.account->havePassword) {
      *password = source.account->password;
      return Plain(*password, "password") ? kOk : kUsage;
    }
    file = source.account->passwordFile;
    command = source.account->passwordCommand;
    // "~/" in the account file means the home folder, as in a shell.
    if (file.compare(0, 2, "~/") == 0) file = platform::HomeFolder() + file.substr(1);
  }
  // This also catches an account that names both a file and a command.
  if (!file.empty() && !command.empty()) return Refuse(kUsage, "give one of --password-file and --password-command");
  if (!command.empty()) {
    std::vector<std::string> words = CommandWords(command);
    if (words.empty()) return Refuse(kUsage, "--password-command names no program");
    std::string output;
    int status = platform::RunForFirstLine(words, &output);
    // Cut off, it may well have ended of the closed pipe: that is no status
    // of its own.
    if (output.size() >= platform::kProgramLineLimit && output.back() != '\n') {
      return Refuse(kFailed, "the password command " + words[0] + " printed no line end in its first 64 KiB");
    }
    // A negative status means that the program never ran; any other but 0 is its own, and its
    // output is then not used.
    if (status != 0) {
      return Refuse(kFailed, "the password command " + words[0] +
                               (status < 0 ? " could not be started" : " ended with status " + std::to_string(status)));
    }
    // The password is the first line without its line end, CR LF included. A program that ends
    // with 0 but prints an empty first line is refused.
    size_t end = output.find_first_of("\r\n");
    if (end != std::string::npos) output.resize(end);
    if (output.empty()) return Refuse(kFailed, "the password command " + words[0] + " printed no password");
    *password = output;
    return kOk;
  }
  if (!file.empty()) {
    // The permissions are checked before the file is read, and as a password file, so one that
    // others may merely read is refused too.
    if (Status s = PrivateOrRefused(platform::TerminalToPath(file), true); s != kOk) return s;
    if (!ReadFileBytes(platform::TerminalToPath(file), password)) return Refuse(kLocalFile, "cannot read " + file);
    // Only the first line counts, so the line end an editor adds does not become part of the
    // password.
    size_t end = password->find_first_of("\r\n");
    if (end != std::string::npos) password->resize(end);
    return kOk;
  }
  // A variable that is set, even to nothing, keeps the prompt away. When no line can be read from
  // the terminal, the usage error below names the other ways.
  const char* env = std::getenv(envName);
  // Typed on the terminal, unseen, as other mail programs ask; never from
  // input that is no terminal.
  if (env == nullptr && platform::ReadSecretLine("vexor " + needs + ": password: ", password)) {
    if (password->empty()) return Refuse(kUsage, needs + ": the password is empty");
    return Plain(*password, "password") ? kOk : kUsage;
  }
  if (env == nullptr) {
    return Refuse(kUsage, needs + " needs a password: --password-file FILE, --password-command CMD, an account or " +
                            envName);
  }
  *password = env;
  return Plain(*password, "password") ? kOk : kUsage;
}

void UseCaFile(const std::string& path) {
  // An empty path leaves a VEXOR_CA_FILE that is already set in force.
  if (!path.empty()) platform::SetVariable("VEXOR_CA_FILE", platform::TerminalToPath(path));
}

}  // namespace cli
