/*
 * Converts text between the terminal's encoding, the program's host text and the UTF-8 of file
 * names, and does the terminal, temporary file and Maildir work of POSIX. TerminalIsUtf8 and
 * HostIsUtf8 each decide once, at first use, and the conversions follow them through Convert, so
 * the environment must be set before the first call. ReadSecretLine shares the saved terminal
 * settings with a signal handler. For mail, MakeMaildir prepares the folders, a message is written
 * to a file on the same file system, and DeliverToMaildir moves it into new/.
 */
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cctype>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// Never fails: without a converter the text comes back unchanged, and each piece that does not
// convert becomes '?'. The source names "UTF-8" and "CP932" must be spelled just so, because the
// skipping below compares them.
std::string Convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string result;
  char buffer[4096];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = ::iconv(cd, &in, &inLeft, &out, &outLeft);
    result.append(buffer, sizeof buffer - outLeft);
    // E2BIG only means that the buffer is full; the next pass goes on from where iconv left the
    // input. Other errors are a bad or a cut-off sequence.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // Skip what does not convert: a whole UTF-8 sequence, or one byte.
      result += '?';
      size_t skip = 1;
      unsigned char lead = static_cast<unsigned char>(*in);
      if (std::strcmp(from, "UTF-8") == 0 && lead >= 0xC0) {
        skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      } else if (std::strcmp(from, "CP932") == 0 && inLeft >= 2 &&
                 ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) {
        skip = 2;
      }
      // A sequence cut off at the end is shorter than its lead byte says: 0xE2 asks for 3 bytes,
      // but with 2 left only 2 are skipped. Otherwise inLeft would wrap around.
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return result;
}

bool SameNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the shorter string's end, so this holds only when both end together: "UTF-8"
  // and "utf-8" match, "UTF-8" and "UTF-80" do not.
  return *a == *b;
}

}  // namespace

bool TerminalIsUtf8() {
  static const bool utf8 = [] {
    // Until this call the program runs in the "C" locale and nl_langinfo would not tell the user's
    // character set.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    // The C/POSIX locale names ASCII; its bytes are taken as UTF-8.
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
                                  std::strcmp(codeset, "ANSI_X3.4-1968") == 0);
  }();
  return utf8;
}

bool HostIsUtf8() {
  static const bool utf8 = [] {
    // A non-empty value overrides the terminal: "UTF-8" in any case chooses UTF-8, and any other
    // name means Shift_JIS.
    const char* chosen = std::getenv("VEXOR_HOST_CHARSET");
    if (chosen != nullptr && *chosen != '\0') return SameNoCase(chosen, "UTF-8");
    return TerminalIsUtf8();
  }();
  return utf8;
}

const char* HostCharsetName() { return HostIsUtf8() ? "UTF-8" : "Shift_JIS"; }

std::string ShiftJisToHost(const std::string& text) { return HostIsUtf8() ? Convert("UTF-8", "CP932", text) : text; }

// Leaves out the program name and keeps the terminal's bytes; converting them is up to the caller.
std::vector<std::string> TerminalArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// A terminal that is not UTF-8 speaks host text's Shift_JIS.
std::string TerminalToHost(const std::string& text) {
  return TerminalIsUtf8() && !HostIsUtf8() ? Convert("CP932", "UTF-8", text) : text;
}

std::string HostToTerminal(const std::string& text) {
  return TerminalIsUtf8() && !HostIsUtf8() ? Convert("UTF-8", "CP932", text) : text;
}

std::string HostToUtf8(const std::string& text) { return HostIsUtf8() ? text : Convert("UTF-8", "CP932", text); }

std::string TerminalToPath(const std::string& text) { return TerminalToHost(text); }

// Units are split low byte first to match UTF-16LE on any processor: U+3042 becomes 42 30.
// Surrogate pairs pass as two units, which iconv joins.
std::string WideToHost(const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return Convert(HostIsUtf8() ? "UTF-8" : "CP932", "UTF-16LE", bytes);
}

void WriteTerminal(FILE* out, const std::string& hostText) {
  std::string text = HostToTerminal(hostText);
  std::fwrite(text.data(), 1, text.size(), out);
}

bool ErrorIsTerminal() { return ::isatty(2) == 1; }

namespace {

// The terminal's settings while a secret is typed, put back should the
// program be stopped in between.
struct termios g_typing;
// Set only while g_typing holds settings to put back. The handler reads it, hence the volatile
// sig_atomic_t.
volatile sig_atomic_t g_echoOff = 0;

// Raises the signal again with its default action, so the program still ends by it and its parent
// sees that.
void RestoreEcho(int signal) {
  if (g_echoOff != 0) ::tcsetattr(0, TCSAFLUSH, &g_typing);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// Returns false, without a prompt, when standard input is no terminal, and also when input ends
// before any character. An empty line gives true and an empty string.
bool ReadSecretLine(const std::string& prompt, std::string* line) {
  line->clear();
  if (::isatty(0) != 1) return false;
  struct termios hidden;
  if (::tcgetattr(0, &g_typing) != 0) return false;
  hidden = g_typing;
  hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // The Enter key still echoes its newline, so later output starts on a line of its own.
  hidden.c_lflag |= ECHONL;
  // Installed only after g_typing is filled, since the handler writes it back.
  void (*oldInt)(int) = std::signal(SIGINT, RestoreEcho);
  void (*oldTerm)(int) = std::signal(SIGTERM, RestoreEcho);
  // Echo off before the prompt: what is typed after it must not be
  // flushed away with the typeahead.
  g_echoOff = ::tcsetattr(0, TCSAFLUSH, &hidden) == 0 ? 1 : 0;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  bool got = false;
  for (int c; (c = std::getchar()) != EOF;) {
    got = true;
    if (c == '\n') break;
    *line += static_cast<char>(c);
  }
  // The echo comes back before the old handlers do, so an interrupt in between still finds
  // RestoreEcho in place.
  if (g_echoOff != 0) ::tcsetattr(0, TCSAFLUSH, &g_typing);
  g_echoOff = 0;
  std::signal(SIGINT, oldInt);
  std::signal(SIGTERM, oldTerm);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return got;
}

FILE* OpenPath(const std::string& path, const char* mode) {
  return std::fopen((HostIsUtf8() ? path : Convert("UTF-8", "CP932", path)).c_str(), mode);
}

// Gives -1 for a missing name or anything but a regular file, so an empty file's 0 stays distinct.
// Links are followed.
long long PathFileSize(const std::string& path) {
  struct stat st;
  // The file system's names are UTF-8.
  const std::string name = HostIsUtf8() ? path : Convert("UTF-8", "CP932", path);
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// Only makes up a name and creates nothing: stem "mail" in process 42 gives /tmp/mail-42-1, then
// /tmp/mail-42-2.
std::string TemporaryPath(const std::string& stem) {
  static unsigned counter = 0;
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

namespace {

std::string WithSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

// Makes what is missing and checks what is there; parents of the Maildir are not made. On failure,
// folders made so far remain.
bool MakeMaildir(const std::string& maildir, std::string* why) {
  std::string base = maildir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The empty name stands for the Maildir itself and comes first, as the other three are made
  // inside it.
  for (const char* sub : {"", "tmp", "new", "cur"}) {
    // Without a final slash, so that lstat looks at the name itself.
    const std::string path = *sub == '\0' ? base : WithSlash(base) + sub;
    const std::string name = *sub == '\0' ? "the Maildir" : std::string(sub) + "/";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot make " + name;
      return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      *why = "cannot look at " + name;
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      *why = name + " is a link";
    } else if (!S_ISDIR(st.st_mode)) {
      *why = name + " is not a folder";
    } else if (st.st_uid != ::geteuid()) {
      *why = name + " belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      *why = name + " can be written by others (chmod go-w)";
    } else {
      // Only a folder that passed every test gets here; each refusal above falls through to the
      // return. Mode 0755 passes, 0775 does not (0775 & 022 = 020).
      continue;
    }
    return false;
  }
  return true;
}

std::string MaildirTmp(const std::string& maildir) { return WithSlash(maildir) + "tmp/"; }

// Returns the new path, or an empty string with the source file left where it was. Both paths must
// be on one file system, because link cannot cross to another.
std::string DeliverToMaildir(const std::string& path, const std::string& maildir) {
  static unsigned counter = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return std::string();
  // A reader may take the message as soon as it appears in new/, so its contents must reach the
  // disk before the link is made.
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  if (!flushed) return std::string();
  struct timeval now;
  ::gettimeofday(&now, nullptr);
  // The array's last byte stays zero, so a name cut short by gethostname still ends.
  char host[256] = "localhost";
  ::gethostname(host, sizeof host - 1);
  std::string hostName;
  // '/' and ':' may not stand in a Maildir name's host part.
  for (const char* p = host; *p != '\0'; ++p) hostName += *p == '/' ? "\\057" : *p == ':' ? "\\072" : std::string(1, *p);
  // An example is 1700000000.M250P42Q1.host: seconds, microseconds, process and counter. The
  // counter keeps two deliveries of one process in the same microsecond apart.
  const std::string name = std::to_string(static_cast<long long>(now.tv_sec)) + ".M" +
                           std::to_string(static_cast<long>(now.tv_usec)) + "P" + std::to_string(::getpid()) + "Q" +
                           std::to_string(++counter) + "." + hostName;
  const std::string target = WithSlash(maildir) + "new/" + name;
  // link then unlink: a name taken meanwhile is never overwritten.
  if (::link(path.c_str(), target.c_str()) != 0) return std::string();
  ::unlink(path.c_str());
  // Flushing the folder makes the new name last through a crash. A failure is not reported, as the
  // message is already delivered.
  const int dir = ::open((WithSlash(maildir) + "new").c_str(), O_RDONLY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return target;
}

std::string MakeDeliveryFolder(const std::string& maildir) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    const std::string folder = MaildirTmp(maildir) + "vexor." + std::to_string(::getpid()) + "." +
                               std::to_string(++counter);
    if (::mkdir(folder.c_str(), 0700) == 0) return folder + "/";
    // A folder left by an earlier process with the same number only costs another try with the
    // next counter; any other error would repeat, so it ends the search.
    if (errno != EEXIST) break;
  }
  return std::string();
}

// rmdir refuses a folder that still holds something, so files left inside are not lost.
void RemoveEmptyFolder(const std::string& folder) { ::rmdir(folder.c_str()); }

// Holds for the whole process from here on: a file asked for with 0666 is made with 0600.
void OwnerOnlyNewFiles() { ::umask(077); }

// A signal may end the sleep early; the time left is not slept again.
void SleepSeconds(int seconds) { ::sleep(static_cast<unsigned>(seconds)); }

}  // namespace platform
