// vexor ftp: one FTP operation (get, put, ls or cmd) through the library's
// VSocket class, with a progress bar for get and put.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "help_texts.h"
#include "net/vsocket.h"
#include "platform/terminal.h"
#include "vexor.h"

using namespace cli;

namespace {

// The help text, from help/ftp.txt (the man page's table of options too).
const char* const kFtpHelp = help_texts::kFtp;

// Each name here needs its branch in ParseFtp; one without a branch ends there as an unknown
// option. The flag says whether a value follows.
const std::vector<Option> kFtpOptions = {
    {"user", true}, {"password-file", true}, {"log", true},     {"active", false},
    {"ascii", false}, {"tls", false},        {"starttls", false}, {"account", true},
    {"password-command", true}, {"cacert", true},
};

struct FtpOptions {
  std::string server, user, passwordFile, passwordCommand, account, cacert, log, tls;
  Account fromAccount;
  // Only a failed account lookup changes this; the other failures of ParseFtp are usage errors and
  // keep the starting value.
  Status status = kUsage;  // of a failed parse
  bool active = false, ascii = false;
  std::vector<std::string> operands;  // the operation and its arguments
};

bool ParseFtp(const Args& args, FtpOptions* o) {
  OptionReader reader(args, 1, "ftp", kFtpOptions);
  std::string name, value;
  while (!reader.Done()) {
    if (!reader.Next(&name, &value)) return false;
    if (!Plain(value, name.empty() ? "operand" : name)) return false;
    if (name.empty()) {
      if (o->server.empty()) o->server = value;
      else o->operands.push_back(value);
    } else if (name == "user") o->user = value;
    else if (name == "password-file") o->passwordFile = value;
    else if (name == "password-command") o->passwordCommand = value;
    else if (name == "account") o->account = value;
    else if (name == "cacert") o->cacert = value;
    else if (name == "log") o->log = value;
    else if (name == "active") o->active = true;
    else if (name == "ascii") o->ascii = true;
    else if (name == "tls" || name == "starttls") o->tls = name;
    else return reader.UnknownOption(name);
  }
  if (!o->account.empty()) {
    Status found = FindAccount(o->account, &o->fromAccount);
    if (found != kOk) return o->status = found, false;
    const Account& a = o->fromAccount;
    // The server from the account: every operand is then the operation.
    const std::string& word = o->server;
    if (!a.server.empty() && (word == "get" || word == "put" || word == "ls" || word == "cmd")) {
      o->operands.insert(o->operands.begin(), o->server);
      o->server = a.server;
    }
    if (o->user.empty()) o->user = a.user;
    if (o->tls.empty()) o->tls = a.tls;
    if (o->cacert.empty()) o->cacert = a.cacert;
    if (!Plain(o->user, "user") || !Plain(o->server, "server")) return false;
  }
  if (o->server.empty()) return reader.Fail("ftp needs a SERVER");
  if (o->user.empty()) return reader.Fail("ftp needs --user");
  if (o->operands.empty()) return reader.Fail("ftp needs an operation: get, put, ls or cmd");
  const std::string& op = o->operands[0];
  const std::vector<std::string> operations = {"get", "put", "ls", "cmd"};
  if (std::find(operations.begin(), operations.end(), op) == operations.end()) {
    const std::string nearest = NearestName(op, operations);
    return reader.Fail("ftp: unknown operation " + op + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  size_t n = o->operands.size() - 1;
  bool ok = ((op == "get" || op == "put") && n >= 1 && n <= 2) || (op == "ls" && n <= 1) ||
            (op == "cmd" && n == 1);
  if (!ok) return reader.Fail("ftp: " + op + ": wrong operands (see vexor ftp --help)");
  return true;
}

std::string LastNamePart(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A local file that get cannot make: the path and what is wrong with it.
std::string WhyNotWritable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code failed;
  if (fs::is_directory(fs::u8path(path), failed)) return path + ": it is a folder";
  fs::path folder = fs::u8path(path).parent_path();
  if (folder.empty()) return path + ": the current folder cannot be written";
  if (!fs::exists(folder, failed)) return path + ": the folder " + folder.u8string() + " does not exist";
  if (!fs::is_directory(folder, failed)) return path + ": " + folder.u8string() + " is no folder";
  return path + ": it cannot be made or written";
}

// The last line of the reply text, without its line end.
std::string LastReplyLine(VSocket& s) {
  std::string text = s.GetResp();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // In a reply of several lines the last one carries the final code: "220-hello", "220 ready"
  // gives "220 ready".
  size_t lf = text.rfind('\n');
  return lf == std::string::npos ? text : text.substr(lf + 1);
}

// The progress bar: bytes, rate and (when the size is known) the share done
// and the time left, redrawn at most ten times a second.
struct Progress {
  // Stays -1 when the size is unknown; the bar, share and time left are drawn only for a size
  // above 0.
  long long size = -1;
  bool draw = false;
  std::chrono::steady_clock::time_point begin, last;
  bool drawn = false;
  int64_t moved = 0;

  // The callback given to VFtpSetProgress; context is the Progress object registered with it.
  static void Report(void* context, int64_t bytes) { static_cast<Progress*>(context)->Show(bytes, false); }

  void Show(int64_t bytes, bool final) {
    auto now = std::chrono::steady_clock::now();
    // A report of zero bytes marks the start of a transfer: rate and time left count from it. It
    // draws nothing itself, as no time has passed since last.
    if (bytes == 0 && !final) begin = last = now;
    // Kept before the throttle may return, so that End can show the true last count even when its
    // report was skipped.
    moved = bytes;
    if (!draw || (!final && now - last < std::chrono::milliseconds(100))) return;
    last = now;
    double seconds = std::chrono::duration<double>(now - begin).count();
    double rate = seconds > 0 ? bytes / seconds : 0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "\r%10.1f MiB %8.1f MiB/s", bytes / 1048576.0,
                          rate / 1048576.0);
    if (size > 0) {
      // With 3 of 4 MiB moved the share is 75, which fills 75 / 5 = 15 of the 20 places. It is
      // capped at 100 because a file may turn out longer than the size told.
      int share = static_cast<int>(bytes * 100 / size);
      if (share > 100) share = 100;
      char bar[21];
      for (int i = 0; i < 20; ++i) bar[i] = i < share / 5 ? '#' : '.';
      bar[20] = '\0';
      // Whole seconds at the average rate so far: 45 MiB to go at 0.5 MiB/s is 90, shown as 1:30.
      // A rate of zero gives 0 instead of a division by zero.
      long long left = rate > 0 && size > bytes ? static_cast<long long>((size - bytes) / rate) : 0;
      std::snprintf(line + n, sizeof line - n, "  [%s] %3d%%  %lld:%02lld left ", bar, share,
                    left / 60, left % 60);
    }
    std::fputs(line, stderr);
    drawn = true;
  }
  // The last figures, then the line ends.
  void End() {
    // When nothing was drawn there is no open line to finish, and standard error stays untouched.
    if (!drawn) return;
    Show(moved, true);
    std::fputs("\n", stderr);
  }
};

// what, then the server's last reply line when s is given.
int FailWith(Status status, const std::string& what, VSocket* s = nullptr) {
  // The reply is read from s at this point, so no other command may be sent between the failure
  // and this call.
  Error(s != nullptr ? what + ": " + LastReplyLine(*s) : what);
  return status;
}

int RunOperation(VSocket& s, const FtpOptions& o) {
  const std::string& op = o.operands[0];
  const char type = o.ascii ? 'A' : 'I';
  Progress progress;
  progress.draw = platform::ErrorIsTerminal();
  if (op == "get" || op == "put") {
    std::string remote, local;
    if (op == "get") {
      remote = platform::TerminalToHost(o.operands[1]);
      local = platform::TerminalToPath(o.operands.size() > 2 ? o.operands[2] : LastNamePart(o.operands[1]));
      // The size, when the server tells it, for the share done and the time
      // left; some servers tell it only in type I (the transfer then sends
      // its own TYPE again, since the library did not send this one).
      std::string binary = "TYPE I", size = "SIZE " + remote;
      if (!o.ascii && s.FtpCommand(&binary[0]) == 2 && s.FtpCommand(&size[0]) == 2) {
        progress.size = std::atoll(s.GetResp() + 4);
      }
    } else {
      local = platform::TerminalToPath(o.operands[1]);
      remote = platform::TerminalToHost(o.operands.size() > 2 ? o.operands[2] : LastNamePart(o.operands[1]));
      progress.size = platform::PathFileSize(local);
      if (progress.size < 0) return FailWith(kLocalFile, "cannot read " + o.operands[1]);
    }
    std::string command = (op == "get" ? "RETR " : "STOR ") + remote;
    VFtpSetProgress(Progress::Report, &progress);
    int rc = op == "get" ? s.RetrieveFile(&command[0], &local[0], type)
                         : s.SendFile(&command[0], &local[0], type);
    VFtpSetProgress(nullptr, nullptr);
    progress.End();
    if (rc == 2) return 0;
    // The server said the transfer went well: the local file failed.
    if (op == "get" && s.GetResp()[0] == '2') {
      const std::string given = o.operands.size() > 2 ? o.operands[2] : LastNamePart(o.operands[1]);
      return FailWith(kLocalFile, "get: cannot write " + WhyNotWritable(given));
    }
    return FailWith(kRefused, op + " failed", &s);
  }
  if (op == "ls") {
    std::string command = "LIST";
    if (o.operands.size() > 1) command += " " + platform::TerminalToHost(o.operands[1]);
    std::string listing = platform::TemporaryPath("vexor-ls");
    int rc = s.RetrieveFile(&command[0], &listing[0], 'A');
    std::string text;
    bool read = ReadFileBytes(listing, &text);
    std::remove(listing.c_str());
    if (rc != 2) return FailWith(kRefused, "ls failed", &s);
    if (!read) return FailWith(kLocalFile, "cannot read the listing");
    // The server's names as they are: no conversion is known for them.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::string line = platform::TerminalToHost(o.operands[1]);
  int rc = s.FtpCommand(&line[0]);
  if (rc != 2 && rc != 3 && rc != 1) return FailWith(kRefused, "command failed", &s);
  Print(stdout, s.GetResp());
  return 0;
}

}  // namespace

int FtpCommand(const Args& args) {
  if (OptionReader(args, 1).Help()) return std::fputs(kFtpHelp, stdout), 0;
  FtpOptions o;
  if (!ParseFtp(args, &o)) return o.status;
  UseCaFile(o.cacert);
  std::string password;
  PasswordSource source{o.passwordFile, o.passwordCommand, o.account.empty() ? nullptr : &o.fromAccount};
  const Account& a = o.fromAccount;
  const bool sourceGiven = !o.passwordFile.empty() || !o.passwordCommand.empty() || a.havePassword ||
                           !a.passwordFile.empty() || !a.passwordCommand.empty() || std::getenv("VEXOR_FTP_PASSWORD");
  if ((o.user == "anonymous" || o.user == "ftp") && !sourceGiven) {
    // Anonymous FTP takes any text as the password, by custom an address.
    password = "anonymous@";
  } else {
    Status got = ObtainPassword(source, "VEXOR_FTP_PASSWORD", "ftp", &password);
    if (got != kOk) return got;
  }

  // A download that could only fail at its end fails before it starts.
  if (o.operands[0] == "get") {
    const std::string given = o.operands.size() > 2 ? o.operands[2] : LastNamePart(o.operands[1]);
    std::error_code failed;
    const std::filesystem::path folder = std::filesystem::u8path(given).parent_path();
    if (std::filesystem::is_directory(std::filesystem::u8path(given), failed) ||
        (!folder.empty() && !std::filesystem::is_directory(folder, failed))) {
      return FailWith(kLocalFile, "get: cannot write " + WhyNotWritable(given));
    }
  }
  std::string host = o.server, rest;
  int port = o.tls == "tls" ? 990 : 21, timeout = 60;
  bool hasRest = false;
  if (!host.empty() && host[0] == '[') {
    // An IPv6 address goes in brackets: "[::1]:21".
    size_t close = host.find(']');
    if (close == std::string::npos || close == 1 || (close + 1 < host.size() && host[close + 1] != ':')) {
      const std::string hint = Ipv6Hint(o.server);
      return FailWith(kUsage, "ftp: bad SERVER " + o.server + (hint.empty() ? "" : ": " + hint));
    }
    hasRest = close + 1 < host.size();
    if (hasRest) rest = host.substr(close + 2);
    host = host.substr(1, close - 1);
  } else if (size_t colon = host.find(':'); colon != std::string::npos) {
    hasRest = true;
    rest = host.substr(colon + 1);
    host.resize(colon);
  }
  if (hasRest) {
    port = std::atoi(rest.c_str());
    size_t second = rest.find(':');
    if (second != std::string::npos) timeout = std::atoi(rest.c_str() + second + 1);
    if (port <= 0 || port > 65535 || timeout <= 0 || !Ipv6Hint(o.server).empty()) {
      const std::string hint = Ipv6Hint(o.server);
      return FailWith(kUsage, "ftp: bad SERVER " + o.server + (hint.empty() ? "" : ": " + hint));
    }
  }

  Peer peer;
  peer.host = host;
  peer.port = port;
  VSocket s;
  if (!o.log.empty()) {
    std::string log = platform::TerminalToPath(o.log);
    if (s.OpenLog(&log[0], 1) != 0) return FailWith(kLocalFile, "cannot open the log " + o.log);
  }
  // The library's TLS word rides on the host text.
  if (!o.tls.empty()) host += ":" + o.tls;
  int rc = s.Connect(&host[0], port, timeout);
  if (rc != 0 && s.GetResp()[0] != '\0') {
    // The reason a TLS handshake failed, or the server's refusal.
    const std::string reply = LastReplyLine(s);
    Status kind = KindOf(reply) == kTls ? kTls : kRefused;
    std::string more = Explanation(reply, peer);
    return FailWith(kind, "cannot connect to " + o.server + ": " + reply + (more.empty() ? "" : ": " + more));
  }
  if (rc != 0) {
    std::string reason = SocketReason(rc);
    return FailWith(kConnect, "cannot connect to " + o.server + " (" + std::to_string(rc) + ")" +
                              (reason.empty() ? "" : ": " + reason));
  }
  std::string user = platform::TerminalToHost(o.user);
  rc = s.FtpConnect(&user[0], &password[0]);
  // AUTH TLS comes before the login: its failure is no refused login.
  if (rc != 0) return FailWith(KindOf(LastReplyLine(s)) == kTls ? kTls : kLogin, "login failed", &s);
  if (!o.active) {
    char pasv[] = "PASV";
    s.FtpCommand(pasv);
  }
  int status = RunOperation(s, o);
  s.FtpClose();
  return status;
}
