// One received message on its way into a saved-mail file, for POP3 and
// IMAP alike: the folder's mode, the file created new (by unique-id name or
// time-stamped), bytes written in large blocks, flushed to stable storage
// when asked, and removed when the transfer fails.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "receive/receive_report.h"

// What saving one message did.
enum SaveResult {
  kSaveFailed = 0,
  kSaved = 1,
  kKeptBefore = 2,      // '<' mode, file present
  kSavedOutOfStep = 3,  // saved, but the server sent more than the message:
                        // the connection is closed and the call fails
  kFailedOutOfStep = 4, // not saved: the answer was not the one asked for;
                        // the connection is closed, nothing more is deleted
};

// The folder's mode character, taken off the front of *folder: 0 plain, 1
// '>' (unique-id names, files saved before reported), 2 '<' (unique-id
// names, files saved before skipped); "><" counts as '<'.
int TakeFolderMode(const char** folder);

// For the unique-id modes: the file name for id in folder, and whether it
// was saved before (then *result is what that counts as). An empty id
// names no file: such a message gets a time-stamped name.
bool SavedBefore(const char* folder, int mode, const std::string& id, std::string* name, SaveResult* result);

class SavedFile {
 public:
  // Creates name, which must not exist; an empty name makes a new
  // time-stamped one in folder.
  SavedFile(const std::string& name, const char* folder, UniqueNameHint* hint);
  // A file not finished is closed and removed.
  ~SavedFile();
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  bool opened() const { return file_ != platform::kInvalidFile; }
  // Takes bytes; a failed write is remembered and the rest are dropped.
  void Write(const char* bytes, size_t length);
  // All bytes came and wait for Finish: the buffered ones are written and
  // the buffer given back, so many files may wait at once.
  void Park();
  // Ends the transfer. broken: the peer's bytes stopped before the end;
  // cancelled: the callback asked to stop. The error text is set (broken
  // transfers get protocolError followed by brokenWhy) and the file
  // removed, or, when all is well (on stable storage with durable), the path
  // goes into *path and the result is kSaved.
  SaveResult Finish(ReceiveReport& report, bool broken, bool cancelled, bool durable, const char* protocolError,
                    std::string* path, const char* brokenWhy = "no data");

 private:
  bool Flush();

  platform::FileHandle file_ = platform::kInvalidFile;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
  bool ok_ = true;
  bool finished_ = false;
};
