// FTP client (RFC 959) over the engine: commands and replies on the control
// connection, the logins and the reconnection. Transfers are in
// ftp_transfer.cpp, the session log in ftp_log.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/ascii_case.h"
#include "net/trace.h"
#include "net/ftp_text.h"
#include "net/reply_reader.h"
#include "net/tls.h"
#include "net/vsocket.h"
#include "platform/host_text.h"

namespace {

// Room for one reply line; a longer one is cut.
constexpr int kReplyLineSize = 4096;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

void StoreIfShort(char (&field)[64], const char* text) {
  if (std::strlen(text) < sizeof field) std::strcpy(field, text);
}

}  // namespace

int VSocket::Command(const char* text, const char* argument) {
  text = Text(text);
  argument = Text(argument);
  if (StartsWithNoCase(text, "PASV")) {
    passive = 1;
    return 2;
  }
  // A CR or LF would end this command and start another one; nothing of
  // such a line is logged either, as it may hold a password.
  if (ftp::HasLineBreak(text) || ftp::HasLineBreak(argument)) {
    WriteLog("command refused: it holds a line break");
    return -1;
  }
  size_t textLength = std::strlen(text);
  size_t argumentLength = std::strlen(argument);
  if (textLength + argumentLength > static_cast<size_t>(kFtpMaxCommand)) {
    WriteLog("command refused: longer than 509 bytes");
    return -1;
  }
  char line[kFtpMaxCommand + 3];
  std::memcpy(line, text, textLength);
  std::memcpy(line + textLength, argument, argumentLength);
  std::memcpy(line + textLength + argumentLength, "\r\n", 3);
  {
    // A password is traced as a placeholder, as the log writes it.
    net::SecretLine secret(StartsWithNoCase(line, "PASS ") ? 5 : std::string::npos);
    WriteString(line, static_cast<int>(textLength + argumentLength + 2));
  }
  WriteLog(ftp::LoggedCommand(line));
  return ReadDisplayLine();
}

int VSocket::ReadDisplayLine() {
  if (ftpLineCount < 0) ftpLineCount = 0;
  if (ftpLineCount == 0) replyText[0] = '\0';
  size_t textLength = std::strlen(replyText);
  // A server that sends continuation lines without stop would hold us for
  // ever: past the bound the reply fails and the connection is closed.
  ReplyReader reader(this);
  for (;;) {
    char line[kReplyLineSize];
    int rc = reader.NextLine(line, sizeof line);
    if (rc == kReplyTooLong) {
      WriteLog("reply too long");
      ftpCode = 0;
      break;
    }
    if (rc != 0) {
      char note[32];
      if (rc == -2) {
        std::snprintf(note, sizeof note, "Timeout!");
      } else {
        std::snprintf(note, sizeof note, "Winsock Error %d", rc);
      }
      WriteLog(note);
      if (ftpLineCount == 0) return rc;
      break;  // a reply cut short ends with what it said so far
    }
    const bool first = ftpLineCount == 0;
    ++ftpLineCount;
    size_t n = std::strlen(line);
    if (textLength + n + 2 < sizeof replyText) {
      std::memcpy(replyText + textLength, line, n);
      std::memcpy(replyText + textLength + n, "\r\n", 3);
      textLength += n + 2;
    }
    const int code = ftp::ReplyLineCode(line);
    const bool continues = code < 100 || code > 599 || (n > 3 && line[3] == '-');
    WriteLog(line);
    if (abortState != 0) {
      ftpCode = 421;
      break;
    }
    if ((first || ftpCode == 0) && code >= 100 && code <= 599) {
      ftpCode = code;
    } else if (first) {
      ftpCode = 0;  // the last reply's code says nothing about this one
    }
    if (continues || (!first && ftpCode != 0 && code != ftpCode)) continue;
    break;
  }
  ftpLineCount = 0;
  return ftpCode >= 100 && ftpCode <= 599 ? ftpCode / 100 : 0;
}

int VSocket::FtpConnect(char* user, char* password) {
  return FtpConnect2(nullptr, nullptr, nullptr, user, password);
}

int VSocket::FtpConnect2(char* firstUser, char* firstPassword, char* command, char* user,
                         char* password) {
  const char* texts[] = {firstUser, firstPassword, command, user, password};
  for (const char* text : texts) {
    if (ftp::HasLineBreak(text)) return 1;  // would smuggle in a command of its own
  }
  ftpType = 'A';
  passive = 0;
  StoreIfShort(ftpUser, Text(user));
  StoreIfShort(ftpPassword, Text(password));
  if (ReadDisplayLine() != 2) return 1;
  if (net::TlsNeeded(*this) == net::TlsWord::kStartTls && !SecureControl()) {
    Close();  // nothing may follow on it in the clear
    return 1;
  }
  ftpOpen = 1;
  if (platform::SetUrgentInline(sock) != 0) return -1;
  if (firstUser != nullptr && firstUser[0] != '\0') {
    int rc = Command("USER ", firstUser);
    if (rc == 3) rc = Command("PASS ", Text(firstPassword));
    if (rc != 2 && rc != 3) return 1;
  }
  if (command != nullptr && command[0] != '\0') {
    int rc = Command(command, "");
    if (rc != 2 && rc != 3) return 1;
  }
  int rc = Command("USER ", Text(user));
  if (rc == 3) rc = Command("PASS ", Text(password));
  if (rc != 2) return 1;  // some servers need no password
  if (!ProtectData()) return 1;
  // UTF-8 host text names files in UTF-8: tell a server that says it takes
  // them (RFC 2640). Its answer changes nothing: the names go out as they are.
  if (host::IsUtf8() && Command("FEAT", "") == 2 && ftp::FeaturesListUtf8(replyText)) Command("OPTS UTF8 ON", "");
  return 0;
}

bool VSocket::SecureControl() {
  // AUTH TLS is the one command of the clear part; after a refusal
  // nothing more is sent, least of all the login.
  {
    net::UpgradeLines upgrade(*this);
    if (Command("AUTH TLS", "") != 2) return false;
  }
  // Anything behind the go-ahead came before the handshake, so an attacker
  // could have put it there to be read as the encrypted session's replies.
  std::string why;
  if (net::HasUnreadBytes(*this)) {
    why = "AUTH TLS reply followed by unexpected bytes";
  } else if (net::StartTls(*this, hostName, &why)) {
    return true;
  }
  WriteLog(why.c_str());
  std::snprintf(replyText, sizeof replyText, "%s", why.c_str());
  return false;
}

bool VSocket::ProtectData() {
  // Over TLS the files go under TLS too.
  if (net::TlsFor(sock) == nullptr) return true;
  return Command("PBSZ 0", "") == 2 && Command("PROT P", "") == 2;
}

int VSocket::FtpCommand(char* command) { return Command(command, ""); }

void VSocket::FtpClose() {
  Command("QUIT", "");
  ftpOpen = 0;
  Close();
}

int VSocket::ReConnect() {
  // Opening the new socket empties the stored texts: take them first.
  char host[sizeof hostName + 16];  // room for the TLS word
  char user[sizeof ftpUser];
  char password[sizeof ftpPassword];
  std::memcpy(host, hostName, sizeof hostName);
  std::memcpy(user, ftpUser, sizeof user);
  std::memcpy(password, ftpPassword, sizeof password);
  host[sizeof hostName - 1] = user[sizeof user - 1] = password[sizeof password - 1] = '\0';
  const int seconds = timeoutMs / 1000;
  const int to = port;
  // The new connection is secured as the old one was.
  const net::TlsWord need = net::TlsNeeded(*this);
  const char* word = need == net::TlsWord::kStartTls ? ":starttls" : need == net::TlsWord::kTls ? ":tls" : "";
  std::strncat(host, word, sizeof host - std::strlen(host) - 1);
  Close();
  WriteLog("reconnect");
  int rc = Connect(host, to, seconds);
  if (rc != 0) return rc;
  rc = FtpConnect(user, password);
  std::memset(password, 0, sizeof password);
  return rc;
}

void VSocket::SetTransferType(char type) {
  if (type == ftpType) return;
  if (type == 'L') {
    Command("TYPE L 8", "");
  } else {
    char line[] = "TYPE x";
    line[5] = type;
    Command(line, "");
  }
  ftpType = type;
}
