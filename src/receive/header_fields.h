// The header listing's item of a message: its Subject, From and Date lines
// (joined with their continuation lines, encoded words decoded, the Date in
// local time), TAB-separated, "Subject:", "From:" or "Date:" for a field
// the message lacks. The lines come one at a time, from POP3's TOP answer
// or IMAP's header fetch alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The header lines kept of one message.
constexpr size_t kMaxHeaderLinesKept = 4000;

class HeaderFields {
 public:
  // One line of the message, without its end. Lines after the header's end
  // are ignored.
  void Take(const char* line);
  std::string Item() const;

 private:
  std::vector<std::string> kept_;
  bool inHeader_ = true;
  bool keeping_ = false;
};
