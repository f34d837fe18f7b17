// Failure reports: the library's text as it stands, then what the command
// knows (the system's reason for a socket code, the peer, a hint), and an
// exit status by kind.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli.h"

namespace cli {

namespace {

// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A reply of the server quoted in the text: a three-digit code or -ERR.
bool QuotesRefusal(const std::string& text) {
  // Written as i + 3 <= size, because size() - 3 would wrap round for a text of fewer than three
  // characters.
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    bool digits = (text[i] == '4' || text[i] == '5') && text[i + 1] >= '0' && text[i + 1] <= '9' &&
                  text[i + 2] >= '0' && text[i + 2] <= '9';
    // The code must stand as a word of its own: "error 550 no such file" counts, while "4500" does
    // not, since a fourth digit follows. The '-' lets the first line of a multi-line reply
    // ("550-...") count too.
    bool alone = (i == 0 || text[i - 1] == ' ') && (i + 3 == text.size() || text[i + 3] == ' ' || text[i + 3] == '-');
    if (digits && alone) return true;
  }
  return Contains(text, "-ERR");
}

const char kConnectPrefix[] = "Cant connect Server ";
const char kOnlyAfterStartTls[] = "the server offers this login only after STARTTLS";
// The library's text where the server hung up instead of replying.
const char kClosedText[] = "connection closed by the server";

}  // namespace

// An unknown code gives an empty text, not an error, so that each caller picks its own wording:
// Explanation falls back to "cannot connect", and FtpCommand prints the bare number.
std::string SocketReason(long code) {
  static const struct { long code; const char* reason; } kReasons[] = {
      {-1, "no socket could be made"},
      {-2, "timed out"},
      {-3, "the name lookup could not be started"},
      {10013, "permission denied"},
      {10024, "too many open files"},
      {10047, "address family not supported"},
      {10048, "address in use"},
      {10049, "address not available"},
      {10050, "network is down"},
      {10051, "network unreachable"},
      {10053, "connection aborted"},
      {10054, "connection reset by the server"},
      {10055, "no buffer space"},
      {10060, "timed out"},
      {10061, "connection refused"},
      {10064, "host is down"},
      {10065, "host unreachable"},
      {11001, "host not found"},
      {11002, "name lookup failed for now; try again"},
      {11003, "name lookup failed"},
      {11004, "the host has no address"},
  };
  for (const auto& r : kReasons) {
    if (r.code == code) return r.reason;
  }
  return "";
}

Status KindOf(const std::string& text, const std::string& lastCommand) {
  // A token the library could not get from the provider.
  if (StartsWith(text, "OAuth ") || StartsWith(text, "consent needed")) return kLogin;
  if (StartsWith(text, kConnectPrefix) || Contains(text, kClosedText)) return kConnect;
  if (StartsWith(text, "TLS ") || StartsWith(text, "STARTTLS") || StartsWith(text, "STLS") ||
      StartsWith(text, "AUTH TLS") || StartsWith(text, "certificate ")) {
    return kTls;
  }
  if (StartsWith(text, "AUTH ") || StartsWith(text, "APOP error") || StartsWith(text, "invalid AUTH Type") ||
      StartsWith(text, kOnlyAfterStartTls)) {
    return kLogin;
  }
  // The library's checks of what it was given, before any connection.
  if (Contains(text, "field invalid") || Contains(text, "field too long") || StartsWith(text, "Invalid ") ||
      StartsWith(text, "TO field") || StartsWith(text, "BAD Server") || StartsWith(text, "SMTP AUTH ") ||
      StartsWith(text, "Server name invalid") || StartsWith(text, "Logfile name invalid") ||
      StartsWith(text, "command refused")) {
    return kUsage;
  }
  if (StartsWith(text, "File not") || StartsWith(text, "Path is not Directory") || StartsWith(text, "save invalid dir") ||
      StartsWith(text, "file ") || StartsWith(text, "cannot open") || StartsWith(text, "cannot read") ||
      StartsWith(text, "cannot write") || StartsWith(text, "Invalid file") || StartsWith(text, "Could not open") ||
      StartsWith(text, "File size is zero") || StartsWith(text, "error not directory") ||
      StartsWith(text, "invalid file name")) {
    return kLocalFile;
  }
  // IMAP's refusals: a login refused, or a mailbox that is not there (a
  // wrong --mailbox).
  if (StartsWith(text, "IMAP error ") || StartsWith(text, "XOAUTH2 error ")) {
    if (lastCommand == "LOGIN" || lastCommand == "AUTHENTICATE" || lastCommand == "*" ||
        Contains(text, "AUTHENTICATIONFAILED") || Contains(text, "LOGINDISABLED") || StartsWith(text, "XOAUTH2")) {
      return kLogin;
    }
    if (lastCommand == "SELECT" || lastCommand == "EXAMINE") return kUsage;
    return Contains(text, " NO ") || Contains(text, " BAD ") || Contains(text, "error NO") ||
                   Contains(text, "error BAD")
               ? kRefused
               : kFailed;
  }
  if (QuotesRefusal(text) || StartsWith(text, "POP3 error") || StartsWith(text, "No Message") ||
      StartsWith(text, "Over Message number")) {
    // A refusal of the password, the login name or an AUTH answer ("[AUTH]"
    // is the POP3 response code of a refused login).
    if (lastCommand == "PASS" || lastCommand == "USER" || lastCommand == "APOP" || lastCommand == "AUTH" ||
        lastCommand == "*" || Contains(text, "[AUTH]") || Contains(text, "APOP")) {
      return kLogin;
    }
    return kRefused;
  }
  return kFailed;
}

std::string Ipv6Hint(const std::string& server) {
  const size_t slash = server.find('/');
  const std::string text = slash == std::string::npos ? server : server.substr(slash + 1);
  const bool open = !text.empty() && text[0] == '[';
  if (open && text.find(']') != std::string::npos) return "";
  const std::string body = open ? text.substr(1) : text;
  const auto colons = [](const std::string& t) { return std::count(t.begin(), t.end(), ':'); };
  const auto address = [&](const std::string& t) {
    return (t.find("::") != std::string::npos || colons(t) >= 2) && !t.empty() && t.back() != ':';
  };
  // host:port:timeout:tls has three colons at most; an address has "::" or more.
  if (!open && body.find("::") == std::string::npos && colons(body) < 4) return "";
  std::string host = body, port;
  const size_t last = body.rfind(':');
  if (last != std::string::npos && last + 1 < body.size() &&
      body.find_first_not_of("0123456789", last + 1) == std::string::npos && address(body.substr(0, last))) {
    host = body.substr(0, last);
    port = ":" + body.substr(last + 1);
  }
  return "write an IPv6 address in brackets: [" + host + "]" + port;
}

std::string PathTrouble(const std::string& given, bool folder) {
  namespace fs = std::filesystem;
  const std::string path = folder && !given.empty() && (given[0] == '>' || given[0] == '<') ? given.substr(1) : given;
  std::error_code failed;
  const fs::file_status st = fs::status(fs::u8path(path), failed);
  if (st.type() == fs::file_type::not_found) return path + " does not exist";
  if (folder && st.type() != fs::file_type::directory && st.type() != fs::file_type::none) return path + " is no folder";
  if (!folder && st.type() == fs::file_type::directory) return path + " is a folder, not a file";
  return path;
}

std::string Explanation(const std::string& text, const Peer& peer) {
  std::string where;
  if (!peer.host.empty()) {
    where = peer.host.find(':') != std::string::npos ? "[" + peer.host + "]" : peer.host;
    if (peer.port > 0) where += " port " + std::to_string(peer.port);
  }
  if (StartsWith(text, kConnectPrefix)) {
    std::string reason = SocketReason(std::strtol(text.c_str() + sizeof kConnectPrefix - 1, nullptr, 10));
    if (reason.empty()) reason = "cannot connect";
    return where.empty() ? reason : reason + " (" + where + ")";
  }
  // SMTP says it alone; POP3 and IMAP after the mechanism's name.
  if (Contains(text, kOnlyAfterStartTls)) return "use --starttls";
  if (Contains(text, kClosedText) && !where.empty()) return where;
  if (StartsWith(text, "Invalid port number") || StartsWith(text, "BAD Server")) {
    if (std::string hint = Ipv6Hint(peer.server); !hint.empty()) return hint;
  }
  // The library's texts about local files name no path.
  if (KindOf(text) == kLocalFile) {
    const bool aboutFolder = Contains(text, "Directory") || Contains(text, "dir") || Contains(text, "directory");
    if (aboutFolder && !peer.folder.empty()) return PathTrouble(peer.folder, true);
    if (!peer.file.empty()) return PathTrouble(peer.file, false);
    if (!peer.folder.empty()) return PathTrouble(peer.folder, true);
  }
  if (Contains(text, "certificate not trusted")) return "name a CA file with --cacert";
  if (Contains(text, "certificate does not match") && !peer.host.empty()) {
    return "the certificate is not for " + peer.host;
  }
  return "";
}

int LibraryFailure(const std::string& text, const Peer& peer, const std::string& lastCommand) {
  const std::string last = lastCommand.empty() ? LastCommandSent() : lastCommand;
  const Status kind = KindOf(text, last);
  std::string more = Explanation(text, peer);
  if (more.empty() && kind == kUsage && (last == "SELECT" || last == "EXAMINE")) {
    more = "the server has no such mailbox (FOLDERS lists them)";
  }
  Error(more.empty() ? text : text + ": " + more);
  return kind;
}

}  // namespace cli
