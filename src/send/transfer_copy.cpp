/*
 * Copies a message file line by line into a new temporary file, in two stages over one reader: the
 * header up to the first empty line, filtered and with its Subject replaced, then the body. Output
 * gathers in one buffer that flush writes out in blocks. Once the file exists, a failure goes
 * through fail, which closes and deletes it, while success closes it and hands its path to the
 * caller.
 */
#include "send/transfer_copy.h"

#include <cstring>

#include "foundation/ascii_case.h"
#include "foundation/temp_files.h"
#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "mime/composer.h"
#include "send/errors.h"

namespace {

// Lines the session writes itself, or that must not travel on.
const char* const kReplacedHeaders[] = {"X-Mailer:", "X-Mail-Agent:", "Status:", "To:",
                                        "Return-Path:", "Delivered-To:", "Message-ID:"};

constexpr size_t kWriteBlock = 1 << 16;

// Bytes from 0x80 up count too, so a line that starts with raw 8-bit text belongs to the header
// line before it.
bool IsContinuation(unsigned char first) { return (first >= 0x01 && first <= 0x20) || first >= 0x80; }

}  // namespace

bool MakeTransferCopy(const char* transferFile, const std::vector<std::string>& dropNames,
                      const char* subject, std::string* copyPath, char* error) {
  char path[512];
  platform::FileHandle file = CreateUniqueTempFile(path, sizeof path);
  if (file == platform::kInvalidFile) {
    SetSendError(error, "cannot create transfer tempfile");
    return false;
  }
  MappedTextFile source;
  source.Open(transferFile);
  VCStr out;
  bool written = true;
  // After a failed write the buffer is still cleared, so the loops run on without piling up memory
  // and the failure is reported once, at the end.
  auto flush = [&](bool force) {
    if (out.GetLength() == 0 || (!force && static_cast<size_t>(out.GetLength()) < kWriteBlock)) return;
    if (written && !platform::WriteFile(file, out.GetBuffer(), static_cast<unsigned long>(out.GetLength()))) {
      written = false;
    }
    out.Clear();
  };
  auto fail = [&](const char* text) {
    platform::CloseFile(file);
    platform::RemoveFile(path);
    SetSendError(error, text);
    return false;
  };

  bool drop = false;
  bool subjectSeen = false;
  char* line;
  while ((line = source.NextLine()) != nullptr && *line != '\0') {
    // A continuation shares the fate of its header line, which is why drop lives outside the loop.
    if (IsContinuation(static_cast<unsigned char>(*line))) {
      if (!drop) out.AddStr(line), out.AddStr("\r\n");
      continue;
    }
    if (std::strchr(line, ':') == nullptr) return fail("invalid transfer file");
    drop = false;
    for (const char* name : kReplacedHeaders) {
      if (StartsWithNoCase(line, name)) drop = true;
    }
    for (size_t i = 0; !drop && i < dropNames.size(); ++i) {
      if (StartsWithNoCase(line, dropNames[i].c_str())) drop = true;
    }
    if (drop) continue;
    if (StartsWithNoCase(line, "Subject:")) {
      subjectSeen = true;
      if (subject != nullptr) {
        out.AddStr("Subject: ");
        out.AddStr(subject);
        out.AddStr("\r\n");
        drop = true;  // the old line's continuation lines go with it
        continue;
      }
    }
    out.AddStr(line);
    out.AddStr("\r\n");
    flush(false);
  }
  // Also true when dropNames removed the old Subject, because the drop test comes before
  // subjectSeen is set.
  if (!subjectSeen && subject != nullptr) {
    out.AddStr("Subject: ");
    out.AddStr(subject);
    out.AddStr("\r\n");
  }
  // Our agent line in place of the dropped ones, and the line that ends
  // the header.
  out.AddStr(kComposedPrologue + std::strlen("MIME-Version: 1.0\r\n"));
  out.AddStr("\r\n");
  while ((line = source.NextLine()) != nullptr) {
    // A lone '.' ends the data in SMTP, so a leading dot is doubled: ".x" travels as "..x" and the
    // receiver takes one off.
    if (*line == '.') out.AddByte('.');
    out.AddStr(line);
    out.AddStr("\r\n");
    flush(false);
  }
  flush(true);
  source.Close();
  // Tested after the forced flush, as the last block may be the one that fails.
  if (!written) return fail("cannot write transfer tempfile");
  platform::CloseFile(file);
  *copyPath = path;
  return true;
}
