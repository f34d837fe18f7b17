#include "cli.h"

#include <cstdlib>

#include "platform/terminal.h"

namespace cli {

std::string Printable(const std::string& hostText) {
  std::string out = hostText;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n');
    if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F) out[i] = '?';
  }
  return out;
}

void Print(FILE* out, const std::string& hostText) { platform::WriteTerminal(out, Printable(hostText)); }

void Error(const std::string& hostText) { Print(stderr, "vexor: " + hostText + "\n"); }

int Fail(Status status, const std::string& hostText) {
  Error(hostText);
  return status;
}

// Appends to *out, so a caller that reuses a string clears it first. "-" means standard input,
// which stays open. After a read error *out keeps the bytes read so far.
bool ReadFileBytes(const std::string& path, std::string* out) {
  FILE* f = path == "-" ? stdin : platform::OpenPath(path, "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  bool ok = !std::ferror(f);
  if (f != stdin) std::fclose(f);
  return ok;
}

// A '\n' that already follows '\r' is left alone: "a\nb\r\n" becomes "a\r\nb\r\n".
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool Plain(const std::string& value, const std::string& option) {
  if (value.find_first_of("\t\r\n") == std::string::npos) return true;
  Error("--" + option + ": no TAB or line end allowed");
  return false;
}

bool ReadPassword(const std::string& passwordFile, const char* envName, const std::string& needs,
                  std::string* password) {
  if (!passwordFile.empty()) {
    if (!ReadFileBytes(platform::TerminalToPath(passwordFile), password)) {
      Error("cannot read " + passwordFile);
      return false;
    }
    size_t end = password->find_first_of("\r\n");
    if (end != std::string::npos) password->resize(end);
    return true;
  }
  const char* env = std::getenv(envName);
  if (env == nullptr) {
    Error(needs + " needs a password: --password-file FILE or " + envName);
    return false;
  }
  *password = env;
  return Plain(*password, "password");
}

// Puts word into the fourth field and fills the gap before it: "host" with tls and implicitPort
// 465 becomes "host:465::tls", and "host:25" becomes "host:25::tls". If four fields are already
// there it returns false and leaves *out alone.
bool WithTlsField(const std::string& server, const std::string& word, int implicitPort, int plainPort,
                  std::string* out) {
  // The fields behind the HELO name, split as the library splits them.
  size_t slash = server.find('/');
  std::string fields = slash == std::string::npos ? server : server.substr(slash + 1);
  // The ':' of an IPv6 address in brackets separate nothing.
  if (!fields.empty() && fields[0] == '[' && fields.find(']') != std::string::npos) {
    fields.erase(0, fields.find(']') + 1);
  }
  const char separator = fields.find('\t') != std::string::npos ? '\t' : ':';
  size_t count = 1;
  for (char c : fields) count += c == separator ? 1 : 0;
  if (count > 3) return false;
  *out = server;
  const std::string sep(1, separator);
  if (count == 1) *out += sep + std::to_string(word == "tls" ? implicitPort : plainPort);
  if (count <= 2) *out += sep;
  *out += sep + word;
  return true;
}

Peer PeerOf(const std::string& server, int defaultPort) {
  Peer peer;
  peer.server = server;
  size_t slash = server.find('/');
  std::string rest = slash == std::string::npos ? server : server.substr(slash + 1);
  size_t end;
  if (!rest.empty() && rest[0] == '[' && (end = rest.find(']')) != std::string::npos) {
    peer.host = rest.substr(1, end - 1);
    rest = rest.substr(end + 1);
  } else {
    end = rest.find_first_of(":\t");
    peer.host = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end);
  }
  peer.port = defaultPort;
  if (rest.size() > 1 && (rest[0] == ':' || rest[0] == '\t')) {
    int port = std::atoi(rest.c_str() + 1);
    if (port > 0) peer.port = port;
  }
  return peer;
}

}  // namespace cli
