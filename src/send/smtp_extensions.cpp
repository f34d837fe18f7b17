#include "send/smtp_extensions.h"

#include <cstring>
#include <mutex>

#include "foundation/ascii_case.h"
#include "net/library.h"
#include "net/vsocket.h"

namespace {

// The words of text from its first blank on, upper case, each followed by
// one blank.
std::string UpperWords(const char* text) {
  std::string words;
  bool inWord = false;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t') {
      if (inWord) words += ' ';
      inWord = false;
      continue;
    }
    words += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    inWord = true;
  }
  if (inWord) words += ' ';
  return words;
}

struct Slot {
  const VSocket* socket = nullptr;
  platform::SocketHandle sock = platform::kInvalidSocket;
  SmtpExtensions extensions;
};

Slot gSlots[net::kRegistrySlots];
// Objects are never seen going away: once every slot is taken, the oldest
// is given up (its connection then talks as without the extensions).
int gNextEvicted = 0;
std::mutex gLock;

// The socket's slot; a free one for null.
Slot* Find(const VSocket* socket) {
  for (Slot& slot : gSlots) {
    if (slot.socket == socket) return &slot;
  }
  return nullptr;
}

}  // namespace

void SmtpExtensions::Note(const char* line) {
  if (std::strncmp(line, "250", 3) != 0 || std::strlen(line) < 4) return;
  const char* keyword = line + 4;
  size_t length = 0;
  while (keyword[length] != '\0' && keyword[length] != ' ' && keyword[length] != '=') ++length;
  const std::string word(keyword, length);
  const char* rest = keyword + length;
  auto alone = [&] {
    while (*rest == ' ') ++rest;
    return *rest == '\0';
  };
  if (EqualsNoCase(word.c_str(), "STARTTLS") && alone()) startTls = true;
  if (EqualsNoCase(word.c_str(), "SMTPUTF8") && alone()) smtpUtf8 = true;
  if (EqualsNoCase(word.c_str(), "PIPELINING") && alone()) pipelining = true;
  if (EqualsNoCase(word.c_str(), "SIZE")) size = true;
  // "AUTH=" is the form of servers written before the RFC.
  if (EqualsNoCase(word.c_str(), "AUTH") && *rest != '\0') auth += UpperWords(rest + 1);
}

bool SmtpExtensions::OffersAuth(const char* mechanism) const {
  const std::string word = UpperWords(mechanism);
  return !word.empty() && (" " + auth).find(" " + word) != std::string::npos;
}

void RememberExtensions(const VSocket& socket, const SmtpExtensions& extensions) {
  std::lock_guard<std::mutex> hold(gLock);
  Slot* slot = Find(&socket);
  if (slot == nullptr) slot = Find(nullptr);
  if (slot == nullptr) {
    slot = &gSlots[gNextEvicted];
    gNextEvicted = (gNextEvicted + 1) % net::kRegistrySlots;
  }
  slot->socket = &socket;
  slot->sock = socket.sock;
  slot->extensions = extensions;
}

SmtpExtensions RememberedExtensions(const VSocket& socket) {
  std::lock_guard<std::mutex> hold(gLock);
  const Slot* slot = Find(&socket);
  // The same object on a later connection of its own knows nothing yet.
  if (slot == nullptr || slot->sock != socket.sock) return SmtpExtensions();
  return slot->extensions;
}

void ForgetExtensions(const VSocket& socket) {
  std::lock_guard<std::mutex> hold(gLock);
  if (Slot* slot = Find(&socket)) *slot = Slot();
}
