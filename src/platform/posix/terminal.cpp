#include "platform/terminal.h"

#include <cerrno>
#include <cctype>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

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
  return *a == *b;
}

}  // namespace

bool TerminalIsUtf8() {
  static const bool utf8 = [] {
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
    const char* chosen = std::getenv("VEXOR_HOST_CHARSET");
    if (chosen != nullptr && *chosen != '\0') return SameNoCase(chosen, "UTF-8");
    return TerminalIsUtf8();
  }();
  return utf8;
}

const char* HostCharsetName() { return HostIsUtf8() ? "UTF-8" : "Shift_JIS"; }

std::string ShiftJisToHost(const std::string& text) { return HostIsUtf8() ? Convert("UTF-8", "CP932", text) : text; }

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

std::string TerminalToPath(const std::string& text) { return TerminalToHost(text); }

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

FILE* OpenPath(const std::string& path, const char* mode) {
  return std::fopen((HostIsUtf8() ? path : Convert("UTF-8", "CP932", path)).c_str(), mode);
}

long long PathFileSize(const std::string& path) {
  struct stat st;
  // The file system's names are UTF-8.
  const std::string name = HostIsUtf8() ? path : Convert("UTF-8", "CP932", path);
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

std::string TemporaryPath(const std::string& stem) {
  static unsigned counter = 0;
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

}  // namespace platform
