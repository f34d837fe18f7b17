// A message's unique id in file-name form and back. Digits, '.' and
// lowercase letters stay; every other byte, upper-case letters included (a
// disk that ignores case would take "abc" and "ABC" for one file), becomes
// 'X' and two uppercase hexadecimal digits. So that no id can name
// something other than a plain file in the folder, a trailing '.' (which
// also covers ids of only dots) and the first letter of a reserved Windows
// device name (CON, NUL, COM1 ... with or without an extension) are
// escaped the same way.
#pragma once

#include <string>

std::string UidToFileName(const std::string& id);
// 'X' and the two characters after it become one byte (hexadecimal digits
// of either case); every other character is copied.
std::string FileNameToUid(const char* name);
