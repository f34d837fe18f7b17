#include "receive/saved_file.h"

#include <cstring>
#include <mutex>

#include "foundation/text_files.h"
#include "receive/uid_names.h"

namespace {

// Longest path a saved file may have.
constexpr size_t kMaxSavedPath = 511;

// Bytes gathered before a write to the file: a message of any size passes
// through this much memory, in few writes.
constexpr size_t kWriteBuffer = 64 * 1024;

// A file that did not exist before, so no old tail survives and nothing
// but a plain file of this folder is written.
platform::FileHandle CreateNew(const std::string& path) {
  if (path.empty() || path.size() > kMaxSavedPath) return platform::kInvalidFile;
  return platform::CreateNewFile(path.c_str(), true);
}

// The time-stamped names this process made last. A call that starts in the
// same second and folder goes on after them instead of looking at every one
// again: calls saving hundreds of messages a second would otherwise each
// look at all the names the calls before them made.
std::mutex gLastNamesLock;
UniqueNameHint gLastNames;

// The search of a call goes on from where the last one of this process
// stopped, when that is further on in the same second and folder.
void TakeLastNames(UniqueNameHint* hint) {
  std::lock_guard<std::mutex> hold(gLastNamesLock);
  if (std::strcmp(hint->base, gLastNames.base) != 0 || gLastNames.next > hint->next) *hint = gLastNames;
}

void KeepLastNames(const UniqueNameHint& hint) {
  std::lock_guard<std::mutex> hold(gLastNamesLock);
  if (std::strcmp(hint.base, gLastNames.base) != 0 || hint.next > gLastNames.next) gLastNames = hint;
}

// Each name in turn is created at once; one that a file already has (made
// by another at the same moment, say) passes the search on to the next,
// one that a folder has or that cannot be made ends it without a file.
struct Claim {
  platform::FileHandle file = platform::kInvalidFile;
};

bool CreateClaimed(const char* name, void* context) {
  Claim* claim = static_cast<Claim*>(context);
  claim->file = CreateNew(name);
  return claim->file != platform::kInvalidFile || NameIsFree(name, nullptr);
}

// A new time-stamped file in folder.
platform::FileHandle CreateUniqueFile(const char* folder, UniqueNameHint* hint, std::string* name) {
  char made[kMaxSavedPath + 1];
  Claim claim;
  TakeLastNames(hint);
  MakeUniqueFileName(folder, made, sizeof made, hint, CreateClaimed, &claim);
  KeepLastNames(*hint);
  *name = made;
  return claim.file;
}

}  // namespace

int TakeFolderMode(const char** folder) {
  int mode = 0;
  if (**folder == '>') {
    mode = 1;
    ++*folder;
  }
  if (**folder == '<') {
    mode = 2;
    ++*folder;
  }
  return mode;
}

bool SavedBefore(const char* folder, int mode, const std::string& id, std::string* name, SaveResult* result) {
  name->clear();
  // An empty id would name the folder itself.
  if (mode == 0 || id.empty()) return false;
  *name = folder + UidToFileName(id);
  // Only a plain file of this very name was saved before: a link planted
  // under it is not, and making the file then fails.
  if (platform::NameKind(name->c_str()) != 1) return false;
  *result = mode == 1 ? kSaved : kKeptBefore;
  return true;
}

SavedFile::SavedFile(const std::string& name, const char* folder, UniqueNameHint* hint) : name_(name) {
  file_ = name_.empty() ? CreateUniqueFile(folder, hint, &name_) : CreateNew(name_);
  if (opened()) buffer_.reset(new char[kWriteBuffer]);
}

SavedFile::~SavedFile() {
  if (!opened()) return;
  platform::CloseFile(file_);
  if (!finished_) platform::RemoveFile(name_.c_str());
}

bool SavedFile::Flush() {
  if (buffered_ > 0 && opened() && ok_) ok_ = platform::WriteFile(file_, buffer_.get(), static_cast<unsigned long>(buffered_));
  buffered_ = 0;
  return ok_;
}

void SavedFile::Park() {
  Flush();
  buffer_.reset();
}

void SavedFile::Write(const char* bytes, size_t length) {
  if (length == 0 || !opened() || !ok_ || buffer_ == nullptr) return;
  if (buffered_ + length > kWriteBuffer) Flush();
  if (length >= kWriteBuffer) {
    if (ok_ && !platform::WriteFile(file_, bytes, static_cast<unsigned long>(length))) ok_ = false;
    return;
  }
  std::memcpy(buffer_.get() + buffered_, bytes, length);
  buffered_ += length;
}

SaveResult SavedFile::Finish(ReceiveReport& report, bool broken, bool cancelled, bool durable,
                             const char* protocolError, std::string* path, const char* brokenWhy) {
  bool written = (broken || cancelled) ? ok_ : Flush();
  if (opened() && written && !broken && !cancelled && durable) written = platform::FlushFile(file_);
  if (cancelled) {
    report.Fail("canceled");
  } else if (!opened()) {
    report.Fail("file can't create");
  } else if (!written) {
    report.Fail("file can't write");
  } else if (broken) {
    report.Fail(protocolError, brokenWhy);
  } else {
    finished_ = true;
    *path = name_;
    return kSaved;
  }
  return kSaveFailed;
}
