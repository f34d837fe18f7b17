// The library's side of the receiving benchmark, shared by the native
// benchmark and the Windows program it runs under Wine: SAVE first-last,
// at most 255 messages a connection.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/com_values.h"
#include "receive/pop3_entry.h"
#include "receive/receive_report.h"

inline bool VexorSave(const std::string& target, const std::string& userName, const std::string& passwordText,
                      long first, long last, const std::string& folder) {
  for (long from = first; from <= last; from += 255) {
    long to = from + 254 < last ? from + 254 : last;
    std::string user = userName, password = passwordText;
    std::string command = "SAVE " + std::to_string(from) + "-" + std::to_string(to);
    StringArray array;
    array.count = 0;
    char error[kPop3ErrorSize] = {0};
    int count = VPOP3(target.c_str(), &user[0], &password[0], &command[0], folder.c_str(),
                      reinterpret_cast<int*>(&array), error);
    if (count > 0) VFreeArray(reinterpret_cast<int*>(&array));
    if (count != to - from + 1) {
      std::fprintf(stderr, "vexor: %s gave %d: %s\n", command.c_str(), count, error);
      return false;
    }
  }
  return true;
}
