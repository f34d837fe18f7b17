// Small things many tests need: a private folder, whole-file reads and
// writes, and the path of a helper program built beside the tests.
#pragma once

#include <string>

namespace testing_support {

// A fresh folder in the temporary folder, removed with its files (one level
// of subfolders too) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }  // ends in the separator
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Points this process's temporary folder (TMPDIR; TMP and TEMP on Windows)
// at folder while it lives.
class TempFolderOverride {
 public:
  explicit TempFolderOverride(const std::string& folder);
  ~TempFolderOverride();

  TempFolderOverride(const TempFolderOverride&) = delete;
  TempFolderOverride& operator=(const TempFolderOverride&) = delete;

 private:
  std::string saved_[3];
  bool had_[3] = {};
};

// Points this process's temporary folder at a private TempDir while it
// lives, so a test that looks at the temporary folder sees only its own
// files, not those of tests running beside it.
class PrivateTempFolder {
 public:
  PrivateTempFolder() : override_(dir_.path()) {}
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  TempFolderOverride override_;
};

std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// The helper program's path beside the test program ("name.exe" on Windows).
std::string HelperProgram(const std::string& name);
// The folder separator of this target.
char Separator();
// Host text (Shift_JIS) of a UTF-16 literal, so tests can write Japanese
// as it reads: HostText(u"件名").
std::string HostText(const std::u16string& text);
// The UTF-8 bytes of a UTF-16 literal: Utf8(u"件名").
std::string Utf8(const std::u16string& text);

// Host text is the named charset while this lives, Shift_JIS again after.
class ScopedHostCharset {
 public:
  explicit ScopedHostCharset(const char* name);
  ~ScopedHostCharset();
  ScopedHostCharset(const ScopedHostCharset&) = delete;
  ScopedHostCharset& operator=(const ScopedHostCharset&) = delete;
};

}  // namespace testing_support
