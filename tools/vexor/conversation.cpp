// The conversation of the library's calls as the command sees it, through
// the library's trace: the last command word sent, and with --verbose
// every line on standard error with the time.
#include <chrono>
#include <ctime>
#include <mutex>

#include "cli.h"
#include "platform/terminal.h"

namespace cli {

namespace {

std::mutex g_lock;
bool g_verbose = false;
std::string g_lastCommand;

bool IsImapTag(const std::string& word) {
  return word.size() > 1 && word[0] == 'A' && word.find_first_not_of("0123456789", 1) == std::string::npos;
}

void VEXOR_PLAIN Watch(void*, int direction, const char* line) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (direction == VEXOR_TRACE_SENT) {
    std::string text(line);
    if (text.compare(0, 8, "<secret>") == 0) {
      g_lastCommand = "*";  // an answer within AUTH
    } else if (!text.empty()) {
      std::string word = text.substr(0, text.find(' '));
      // IMAP puts its tag ("A7") before the command word.
      if (IsImapTag(word) && word.size() < text.size()) {
        const std::string rest = text.substr(word.size() + 1);
        word = rest.substr(0, rest.find(' '));
      }
      for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      // The goodbye after a refusal is not what was refused.
      if (word != "LOGOUT" && word != "QUIT") g_lastCommand = word;
    }
  }
  if (!g_verbose) return;
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  if (std::tm* t = std::localtime(&seconds)) local = *t;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld %c ", local.tm_hour, local.tm_min, local.tm_sec, millis,
                static_cast<char>(direction));
  Print(stderr, stamp + std::string(line) + "\n");
}

}  // namespace

void WatchConversation(bool verbose) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_verbose = g_verbose || verbose;
  }
  VexorSetTrace(Watch, nullptr, nullptr);
}

std::string LastCommandSent() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_lastCommand;
}

}  // namespace cli
