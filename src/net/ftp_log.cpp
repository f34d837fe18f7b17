// The FTP session log: one time-stamped line for every command, reply line
// and transfer outcome.
#include <cstdio>
#include <cstring>

#include "net/vsocket.h"

int VSocket::OpenLog(char* path, int append) {
  platform::OpenOptions options;
  options.access = platform::Access::Write;
  options.disposition = append ? platform::Disposition::OpenAlways : platform::Disposition::CreateAlways;
  options.share = platform::Share::Read;
  platform::FileHandle file = platform::OpenFile(path, options);
  if (file == platform::kInvalidFile) return -1;
  // An existing file opens at its start, so without this seek the new lines would overwrite the
  // old ones.
  if (append && platform::SeekFile(file, 0, platform::SeekFrom::End) < 0) {
    platform::CloseFile(file);
    return -1;
  }
  logFile = file;
  return 0;
}

void VSocket::CloseLog() {
  if (logFile == platform::kInvalidFile) return;
  platform::CloseFile(logFile);
  // Makes a second CloseLog, and WriteLog until the next OpenLog, do nothing.
  logFile = platform::kInvalidFile;
}

// Does nothing while no log is open, so callers log without checking first.
void VSocket::WriteLog(const char* text) {
  if (logFile == platform::kInvalidFile) return;
  platform::LocalTime t = platform::Now();
  char stamp[48];
  int n = std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d %02d:%02d:%02d  ", t.year, t.month,
                        t.day, t.hour, t.minute, t.second);
  platform::WriteFile(logFile, stamp, static_cast<unsigned long>(n));
  size_t length = std::strlen(text);
  platform::WriteFile(logFile, text, static_cast<unsigned long>(length));
  // Commands come with their own CR LF, reply lines and notes without. The length is tested first
  // because an empty text has no last character to look at.
  if (length == 0 || text[length - 1] != '\n') platform::WriteFile(logFile, "\r\n", 2);
}
