#include "receive/uid_names.h"

#include <cstring>

#include "foundation/ascii_case.h"

namespace {

// Upper-case letters are escaped too: on a disk that ignores case "abc"
// and "ABC" would be one file, and a message would count as saved that
// never was. Ids without them keep the names they always had.
bool KeptAsIs(unsigned char c) { return (c >= '0' && c <= '9') || c == '.' || (c >= 'a' && c <= 'z'); }

// True when the part of id before its first '.' is a device name that
// Windows opens instead of a file, whatever the folder or extension.
bool NamesDevice(const std::string& id) {
  const std::string base = id.substr(0, id.find('.'));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsNoCase(base.c_str(), device)) return true;
  }
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    const std::string stem = base.substr(0, 3);
    if (EqualsNoCase(stem.c_str(), "COM") || EqualsNoCase(stem.c_str(), "LPT")) return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UidToFileName(const std::string& id) {
  static const char kHex[] = "0123456789ABCDEF";
  const bool device = NamesDevice(id);
  std::string name;
  name.reserve(id.size() * 3);
  for (size_t i = 0; i < id.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    const bool escape = !KeptAsIs(c) || (device && i == 0) || (c == '.' && i + 1 == id.size());
    if (escape) {
      name += 'X';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    } else {
      name += static_cast<char>(c);
    }
  }
  return name;
}

std::string FileNameToUid(const char* name) {
  std::string id;
  for (const char* p = name; *p != '\0'; ++p) {
    const int high = *p == 'X' ? HexValue(p[1]) : -1;
    const int low = high >= 0 ? HexValue(p[2]) : -1;
    if (low >= 0) {
      id += static_cast<char>(high * 16 + low);
      p += 2;
    } else {
      id += *p;
    }
  }
  return id;
}
