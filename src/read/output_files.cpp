#include "read/output_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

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

OutputFolder::OutputFolder(const char* folder) : folder_(folder), files_(folder) {}

const char* OutputFolder::NameIn(const char* path) const {
  if (folder_.empty() || std::strncmp(path, folder_.c_str(), folder_.size()) != 0) return nullptr;
  const char* name = path + folder_.size();
  if (*name == '\0' || std::strchr(name, platform::kPathSeparator) != nullptr || std::strchr(name, '/') != nullptr) {
    return nullptr;
  }
  return name;
}

platform::FileHandle OutputFolder::CreateNew(const char* path) const {
  const char* name = NameIn(path);
  return name != nullptr ? files_.CreateNew(name) : platform::CreateNewFile(path);
}

int OutputFolder::NameKind(const char* path) const {
  const char* name = NameIn(path);
  return name != nullptr ? files_.NameKind(name) : platform::NameKind(path);
}

bool OutputFolder::Remove(const char* path) const {
  const char* name = NameIn(path);
  return name != nullptr ? files_.Remove(name) : platform::RemoveFile(path);
}

bool OutputFolder::Rename(const char* from, const char* to) const {
  const char* a = NameIn(from);
  const char* b = NameIn(to);
  return a != nullptr && b != nullptr ? files_.Rename(a, b) : platform::RenameFile(from, to);
}

bool FreeNumberedName(const char* path, char* free, const OutputFolder* folder) {
  const size_t nameStart = LastComponent(path, false);
  const char* dot = host::FindLastChar(path + nameStart, '.');
  const std::string stem(path, dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path));
  const std::string extension(dot != nullptr ? dot : "");
  std::snprintf(free, kOutputPathSize, "%s", path);
  // Whatever the name is (a link too, dangling or not) makes it taken.
  auto kind = [folder](const char* name) { return folder != nullptr ? folder->NameKind(name) : platform::NameKind(name); };
  for (int n = 1; kind(free) != -1; ++n) {
    int length = std::snprintf(free, kOutputPathSize, "%s(%d)%s", stem.c_str(), n, extension.c_str());
    if (length < 0 || length >= kOutputPathSize) return false;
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

BlockFileWriter::~BlockFileWriter() {
  Close();
  if (output_ != nullptr) {
    output_->ReturnBlock(std::move(block_));
    output_->ReturnBlock(std::move(room_));
  }
}

bool BlockFileWriter::Create(const char* path) {
  Close();
  file_ = spares_ != nullptr             ? spares_->Create(path, folder_)
          : folder_ != nullptr ? folder_->CreateNew(path)
                               : platform::CreateNewFile(path);
  failed_ = false;
  used_ = 0;
  number_ = file_ != platform::kInvalidFile && output_ != nullptr && output_->NewFile() ? output_->Adopt() : -1;
  return file_ != platform::kInvalidFile;
}

char* BlockFileWriter::Room() {
  if (output_ == nullptr) return nullptr;
  if (room_ == nullptr) room_ = output_->TakeBlock();
  return room_.get();
}

void BlockFileWriter::Write(const char* bytes, int count) {
  if (file_ == platform::kInvalidFile || count <= 0) return;
  if (used_ + count > kBlockSize) Flush(true);
  // A whole block goes out as it is, without a copy.
  if (count >= kBlockSize) {
    Put(bytes, count, true);
    return;
  }
  // Bytes filled into Room() start the block as they are.
  if (used_ == 0 && bytes == room_.get()) {
    std::swap(block_, room_);
    used_ = count;
    return;
  }
  if (block_ == nullptr) block_ = output_ != nullptr ? output_->TakeBlock() : WriteBehind::Block(new char[kBlockSize]);
  std::memcpy(block_.get() + used_, bytes, static_cast<size_t>(count));
  used_ += count;
}

void BlockFileWriter::Flush(bool handOver) {
  if (used_ == 0) return;
  Put(block_.get(), used_, handOver);
  used_ = 0;
}

void BlockFileWriter::Put(const char* bytes, int count, bool handOver) {
  // A file larger than a block is worth the thread even when it is the
  // first; one whose write failed here stays here.
  if (number_ < 0 && handOver && output_ != nullptr && !failed_) number_ = output_->Adopt();
  if (number_ < 0) {
    if (!WriteOutput(file_, bytes, static_cast<unsigned long>(count))) failed_ = true;
    return;
  }
  while (count > 0) {
    const int n = std::min(count, WriteBehind::kBlockSize);
    WriteBehind::Block block;
    if (bytes == block_.get()) {
      block = std::move(block_);
    } else if (bytes == room_.get()) {
      block = std::move(room_);
    } else {
      block = output_->TakeBlock();
      std::memcpy(block.get(), bytes, static_cast<size_t>(n));
    }
    output_->Write(number_, file_, std::move(block), n, false);
    bytes += n;
    count -= n;
  }
}

bool BlockFileWriter::DecodeBehind(MimePart* part, int cap) {
  if (file_ == platform::kInvalidFile || number_ < 0 || used_ > 0 || failed_) return false;
  output_->DecodeInto(number_, file_, part, cap);
  file_ = platform::kInvalidFile;
  return true;
}

bool BlockFileWriter::Close() {
  if (file_ == platform::kInvalidFile) return !failed_;
  if (number_ < 0) {
    Flush(false);
    platform::CloseFile(file_);
  } else {
    output_->Write(number_, file_, used_ > 0 ? std::move(block_) : nullptr, used_, true);
    used_ = 0;
  }
  file_ = platform::kInvalidFile;
  return !failed_;
}
