#include "read/output_files.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "foundation/ascii_case.h"
#include "foundation/text_files.h"
#include "platform/host_text.h"

namespace {

bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsNoCase(stem.c_str(), device)) return true;
  }
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    std::string word = stem.substr(0, 3);
    return EqualsNoCase(word.c_str(), "COM") || EqualsNoCase(word.c_str(), "LPT");
  }
  return false;
}

// A double-byte pair starts at text[i]: a lead byte followed by a byte
// that can be its second (0x40-0x7E, 0x80-0xFC). A stray lead byte hides
// nothing, so a '/' or a line end after it is seen as such.
bool PairAt(const char* text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
  return host::IsLeadByte(lead) && ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC));
}

// Offset of the last component of text: after its last separator outside
// double-byte pairs.
size_t LastComponent(const char* text, bool withColon) {
  size_t start = 0;
  for (size_t i = 0; text[i] != '\0';) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (PairAt(text, i)) {
      i += 2;
      continue;
    }
    ++i;
    if (c == '\\' || c == '/' || (withColon && c == ':')) start = i;
  }
  return start;
}

}  // namespace

std::string SafeFileName(const char* name) {
  std::string out(name + LastComponent(name, true));
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (PairAt(out.c_str(), i)) {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F || std::strchr(":*?\"<>|", c) != nullptr) out[i] = '_';
  }
  // Windows drops trailing dots and blanks from the name it makes: without
  // them here too, the reported path is the file's on every target, and an
  // extension check sees the real extension. (No second byte of a pair is
  // a dot or a blank.)
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty() || IsDeviceName(out)) return std::string();
  return out;
}

std::string GeneratedFileName(int number, const char* subtype) {
  static const struct {
    const char* subtype;
    const char* extension;
  } kExtensions[] = {{"jpeg", "jpg"},       {"pjpeg", "jpg"}, {"plain", "txt"},
                     {"octet-stream", "bin"}, {"svg+xml", "svg"}, {"x-zip-compressed", "zip"},
                     {"msword", "doc"},     {"postscript", "ps"}, {"rfc822", "eml"}};
  std::string extension;
  if (subtype != nullptr) {
    for (const auto& known : kExtensions) {
      if (EqualsNoCase(subtype, known.subtype)) extension = known.extension;
    }
    if (extension.empty()) {
      // Letters, digits and '-' of the subtype, lower case, kept short.
      for (const char* p = subtype; *p != '\0' && extension.size() < 16; ++p) {
        char c = AsciiLower(*p);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') extension += c;
      }
    }
  }
  if (extension.empty()) extension = "bin";
  return "part" + std::to_string(number) + "." + extension;
}

bool JoinOutputPath(const char* folder, const std::string& name, char* out) {
  size_t folderLength = std::strlen(folder);
  if (folderLength + name.size() + 1 > static_cast<size_t>(kOutputPathSize)) return false;
  std::memcpy(out, folder, folderLength);
  std::memcpy(out + folderLength, name.c_str(), name.size() + 1);
  return true;
}

bool NumberedFileName(char* path, int mode) {
  const size_t nameStart = LastComponent(path, false);
  const char* dot = host::FindLastChar(path + nameStart, '.');
  const std::string stem(path, dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path));
  const std::string extension(dot != nullptr ? dot : "");
  char candidate[kOutputPathSize];
  std::snprintf(candidate, sizeof candidate, "%s", path);
  // Whatever the name is (a link too, dangling or not) makes it taken.
  for (int n = 1; platform::NameKind(candidate) != -1; ++n) {
    int length = std::snprintf(candidate, sizeof candidate, "%s(%d)%s", stem.c_str(), n,
                               extension.c_str());
    if (length < 0 || length >= kOutputPathSize) return false;
  }
  if (std::strcmp(candidate, path) == 0) return true;
  if (mode == 1) {
    std::strcpy(path, candidate);
  } else {
    platform::RenameFile(path, candidate);
  }
  return true;
}

namespace {
OutputWrite outputWrite = nullptr;
}  // namespace

void SetOutputWriteForTesting(OutputWrite write) { outputWrite = write; }

bool WriteOutput(platform::FileHandle file, const void* data, unsigned long size) {
  return outputWrite != nullptr ? outputWrite(file, data, size) : platform::WriteFile(file, data, size);
}

bool BlockFileWriter::Create(const char* path) {
  Close();
  file_ = platform::CreateNewFile(path);
  failed_ = false;
  block_.clear();
  block_.reserve(kBlockSize);
  return file_ != platform::kInvalidFile;
}

void BlockFileWriter::Write(const char* bytes, int count) {
  if (file_ == platform::kInvalidFile || count <= 0) return;
  if (block_.size() + static_cast<size_t>(count) > static_cast<size_t>(kBlockSize)) Flush();
  // A whole block goes out as it is, without a copy.
  if (count >= kBlockSize) {
    if (!WriteOutput(file_, bytes, static_cast<unsigned long>(count))) failed_ = true;
    return;
  }
  block_.append(bytes, static_cast<size_t>(count));
}

void BlockFileWriter::Flush() {
  if (block_.empty()) return;
  if (!WriteOutput(file_, block_.data(), static_cast<unsigned long>(block_.size()))) {
    failed_ = true;
  }
  block_.clear();
}

bool BlockFileWriter::Close() {
  if (file_ == platform::kInvalidFile) return !failed_;
  Flush();
  platform::CloseFile(file_);
  file_ = platform::kInvalidFile;
  return !failed_;
}
