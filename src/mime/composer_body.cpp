// The composer's message bodies: the single-part text, the multipart
// temporary file and its attachment parts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/temp_files.h"
#include "foundation/vcstr.h"
#include "mime/composer.h"
#include "mime/content_types.h"
#include "mime/utf8_text.h"
#include "platform/host_text.h"

namespace {

constexpr int kSliceBytes = 51;  // one Base64 line of 68 characters
constexpr int kLineBytes = 70;   // with its CR LF
// Attachments are read this many slices at a time and the output is
// written in blocks of about this size, so memory stays flat.
constexpr size_t kSlicesPerBlock = 16384;
constexpr size_t kCopyBlock = 8192;  // message/rfc822 copies
constexpr size_t kOutputBlock = 1 << 20;

// An empty text gives null and stays with its VCStr; otherwise Detach leaves the block to the
// caller, who frees it with FreeComposed.
char* TakeText(VCStr& text) {
  char* result = text.GetBuffer();
  if (result == nullptr || text.GetLength() == 0) return nullptr;
  text.Detach();
  return result;
}

// Makes sure n more bytes and a NUL fit behind the content.
void Reserve(VCStr& out, size_t n) {
  // Expand takes the extra amount, not the new total: with length 10, n 20 and capacity 16, need
  // is 31 and the growth is 15 plus kVCStrGrowthStep.
  int64_t need = static_cast<int64_t>(out.GetLength()) + static_cast<int64_t>(n) + 1;
  if (need > out.capacity) out.Expand(static_cast<int>(need - out.capacity + kVCStrGrowthStep));
}

}  // namespace

// ---- data-phase text -----------------------------------------------------------

void DataLineWriter::Add(const char* bytes, size_t n, VCStr& out) { Write(bytes, n, out, true); }

void DataLineWriter::AddLineEnds(const char* bytes, size_t n, VCStr& out) {
  Write(bytes, n, out, false);
}

// Every bare CR and bare LF becomes CR LF; with doubleDots a '.' at the start
// of a line is doubled too, and only then is the line start tracked.
void DataLineWriter::Write(const char* bytes, size_t n, VCStr& out, bool doubleDots) {
  // At most every byte doubles (a '.' or a bare line end after a line end).
  Reserve(out, 2 * n);
  // Taken only after Reserve, since growing can change out.data.
  char* write = out.data + out.length;
  for (size_t i = 0; i < n; ++i) {
    char c = bytes[i];
    if (c == '\n' || c == '\r') {
      // A CR writes the whole CR LF at once, and an LF right after it writes nothing, so "\r\n"
      // stays one line end while "\n\n" gives two. As afterCr_ outlives the call, a CR LF cut
      // between two blocks still counts once.
      if (c == '\r' || !afterCr_) *write++ = '\r', *write++ = '\n';
      afterCr_ = c == '\r';
      if (doubleDots) lineStart_ = true;
    } else {
      if (doubleDots && lineStart_ && c == '.') *write++ = '.';
      *write++ = c;
      afterCr_ = false;
      if (doubleDots) lineStart_ = false;
    }
  }
  out.length = static_cast<int32_t>(write - out.data);
  *write = '\0';
}

void AppendBase64Lines(const unsigned char* bytes, size_t n, VCStr& out) {
  if (n == 0) return;
  // Rounds up: 52 bytes make 2 lines of 68 and 4 characters. Reserve counts 140 bytes for them, of
  // which 76 are used.
  size_t lines = (n + kSliceBytes - 1) / kSliceBytes;
  Reserve(out, lines * kLineBytes);
  char* write = out.data + out.length;
  for (size_t done = 0; done < n; done += kSliceBytes) {
    int slice = n - done < static_cast<size_t>(kSliceBytes) ? static_cast<int>(n - done) : kSliceBytes;
    // As 51 is a multiple of 3, only a shorter last slice can carry '=' padding. Callers that pass
    // a long text in pieces must therefore cut it at multiples of 51.
    int encoded = 4 * ((slice + 2) / 3);
    Base64Encoder::Encode(slice, bytes + done, write, encoded + 1);
    write += encoded;
    *write++ = '\r';
    *write++ = '\n';
  }
  out.length = static_cast<int32_t>(write - out.data);
  *write = '\0';
}

// ---- the multipart file ---------------------------------------------------------

// The temporary file behind a buffer: text collects in the buffer and goes
// out in large writes; the first failed write is remembered.
class MimeComposer::Output {
 public:
  // The handle is borrowed: whoever opened the file closes it. Nothing is flushed on destruction,
  // so the last text needs Flush(true).
  explicit Output(platform::FileHandle file) : file_(file) {}
  VCStr& buffer() { return buffer_; }
  // Writes the buffer out once it holds a block, or always with force.
  bool Flush(bool force) {
    if (buffer_.GetLength() == 0 || (!force && static_cast<size_t>(buffer_.GetLength()) < kOutputBlock)) {
      return ok_;
    }
    // After a failed write no further one is tried, but the buffer is still emptied below. Callers
    // may keep adding text without memory growing, and ok() stays false.
    if (ok_ && !platform::WriteFile(file_, buffer_.GetBuffer(),
                                    static_cast<unsigned long>(buffer_.GetLength()))) {
      ok_ = false;
    }
    buffer_.Clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  platform::FileHandle file_;
  VCStr buffer_;
  bool ok_ = true;
};

namespace {

const char kWriteFailed[] = "cannot write mail tempfile";
const char kReadFailed[] = "cannot read attachment file";
const char kOpenFailed[] = "cannot open attachment file";

// Reads until size bytes are in or the file ends; -1 on a read error.
long ReadFull(platform::FileHandle file, unsigned char* buffer, size_t size) {
  // A single read may return less than asked for. Filling the block matters because a short one in
  // the middle of a file would put Base64 padding inside the encoded text.
  size_t total = 0;
  while (total < size) {
    long n = platform::ReadFile(file, buffer + total, static_cast<unsigned long>(size - total));
    if (n < 0) return -1;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

// Header values taken from the attachment item stay on their line.
void BlankLineBreaks(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\r' || *text == '\n') *text = ' ';
  }
}

}  // namespace

// Cuts item in place as "path|name|type", the last two being optional, so it needs a writable
// text; failure must not be null. The part's header is buffered before the file is opened, so
// after a false return the output is incomplete and the caller has to discard it.
bool MimeComposer::WriteAttachment(char* item, Output& out, const char** failure) {
  char* name = nullptr;
  char* type = nullptr;
  if (char* bar = host::FindChar(item, '|')) {
    *bar = '\0';
    name = bar + 1;
    if (char* second = host::FindChar(name, '|')) {
      *second = '\0';
      type = second + 1;
    }
  }
  const char* path = item;
  if (name == nullptr || *name == '\0') {
    // A backslash is 0x5C, which can also be the trail byte of a Shift_JIS pair, hence the host
    // search. '/' is 0x2F, below the lowest trail byte 0x40, so plain strrchr is enough.
    const char* last = host::FindLastChar(path, '\\');
    if (last == nullptr) last = std::strrchr(path, '/');
    name = const_cast<char*>(last != nullptr ? last + 1 : path);
  }
  char* encoded = EncodeHeaderText(name);
  // The name shown to the reader decides the type, not the path: "C:\x.dat|a.pdf" is sent as
  // application/pdf.
  const char* contentType = (type != nullptr && *type != '\0') ? type : ContentTypeForName(name);
  // Copied because the type may be a constant text, and BlankLineBreaks writes into what it gets.
  VCStr typeText;
  typeText.AddStr(contentType);
  typeText.AddByte(0);
  BlankLineBreaks(typeText.GetBuffer());
  // MIME permits no Base64 for message/rfc822, so such a file is copied as text lines. The
  // comparison is exact, case included.
  const bool copy = std::strcmp(typeText.GetBuffer(), "message/rfc822") == 0;

  char header[512];
  VCStr& buffer = out.buffer();
  // The leading CR LF belongs to the delimiter, not to the part before it. Type and name are
  // appended separately since their length has no bound, while the boundary always fits in header.
  std::snprintf(header, sizeof header, "\r\n--%s\r\nContent-Type: ", boundary);
  buffer.AddStr(header);
  buffer.AddStr(typeText.GetBuffer());
  buffer.AddStr(";\r\n name=\"");
  if (encoded != nullptr) buffer.AddStr(encoded);
  buffer.AddStr(copy ? "\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                     : "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
  FreeComposed(encoded);

  platform::FileHandle file = platform::OpenForReading(path);
  if (file == platform::kInvalidFile) {
    *failure = kOpenFailed;
    return false;
  }
  bool ok = true;
  if (copy) {
    // One writer for the whole file, so line ends and line starts that fall on a block edge are
    // still recognised.
    DataLineWriter lines;
    char block[kCopyBlock];
    long n;
    while ((n = platform::ReadFile(file, block, sizeof block)) > 0) {
      lines.Add(block, static_cast<size_t>(n), buffer);
      if (!out.Flush(false)) break;
    }
    // Leaving the loop through a failed Flush keeps n above 0, so that case is not taken for a
    // read error and gets its reason further down.
    if (n < 0) ok = false, *failure = kReadFailed;
  } else {
    // A full block is 16384 * 51 = 835584 bytes and becomes 16384 * 70 = 1146880, more than
    // kOutputBlock, so each full block is written out at once.
    const size_t blockSize = kSlicesPerBlock * kSliceBytes;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(blockSize));
    if (block == nullptr) {
      platform::CloseFile(file);
      *failure = "out of memory for attachment";
      return false;
    }
    long n;
    while ((n = ReadFull(file, block, blockSize)) > 0) {
      AppendBase64Lines(block, static_cast<size_t>(n), buffer);
      // ReadFull returns a short block only at the end of the file, which saves one more read.
      if (!out.Flush(false) || static_cast<size_t>(n) < blockSize) break;
    }
    if (n < 0) ok = false, *failure = kReadFailed;
    std::free(block);
  }
  platform::CloseFile(file);
  // Checked only while ok, so an earlier read error keeps its own reason. A small rest may still
  // be in the buffer; the caller's next forced Flush writes it.
  if (ok && !out.ok()) ok = false, *failure = kWriteFailed;
  return ok;
}

char* MimeComposer::ComposeWithAttachments(const char* body, const char* attachments,
                                           const char* overrideLine, const char** failure) {
  const char* reason = nullptr;
  // Gives the rest of the code a place to store the reason without testing for null each time.
  if (failure == nullptr) failure = &reason;
  *failure = nullptr;
  if (body == nullptr) body = "\r\n";
  VCStr converted;
  const bool utf8Body = SendsUtf8(body);
  // The count of double-byte characters, which later picks the charset label. A UTF-8 body is
  // converted in AppendUtf8TextPart instead, so converted stays empty.
  const int japanese = utf8Body ? 0 : ConvertText(body, converted);

  char path[512];
  // From here on the file exists, and a failure has to close and remove it.
  platform::FileHandle file = CreateUniqueTempFile(path, sizeof path);
  if (file == platform::kInvalidFile) {
    *failure = "cannot create mail tempfile";
    return nullptr;
  }
  Output out(file);
  VCStr& text = out.buffer();
  text.AddStr(kComposedPrologue);
  char line[256];
  // The empty line ends the message header, and the first delimiter follows directly, so the text
  // part needs none of its own.
  std::snprintf(line, sizeof line, "Content-Type: multipart/mixed; boundary=\"%s\"\r\n\r\n--%s\r\n",
                boundary, boundary);
  text.AddStr(line);
  DataLineWriter lines;
  if (utf8Body) {
    AppendUtf8TextPart(body, text);
  } else if (overrideLine != nullptr) {
    text.AddStr(overrideLine);
    if (otherCharset) {
      text.AddStr("\r\nContent-Transfer-Encoding: base64\r\n\r\n");
      // The whole body goes in Base64, after its line ends are made CR LF.
      VCStr canonical;
      // No dot-doubling here, because the Base64 alphabet has no '.' and a doubled one would end
      // up in the decoded text.
      lines.AddLineEnds(body, std::strlen(body), canonical);
      AppendBase64Lines(reinterpret_cast<const unsigned char*>(canonical.GetBuffer()),
                        static_cast<size_t>(canonical.GetLength()), text);
    } else {
      text.AddStr("\r\nContent-Transfer-Encoding: 7bit\r\n\r\n");
      lines.Add(converted.GetBuffer(), static_cast<size_t>(converted.GetLength()), text);
    }
  } else {
    text.AddStr(japanese > 0 ? "Content-Type: text/plain; charset=ISO-2022-JP\r\n" : "Content-Type: text/plain\r\n");
    text.AddStr("Content-Transfer-Encoding: 7bit\r\n\r\n");
    lines.Add(converted.GetBuffer(), static_cast<size_t>(converted.GetLength()), text);
  }
  int length = text.GetLength();
  // Ends the text part with a line end of its own, since the CR LF before the next delimiter is
  // not part of it: "abc" becomes "abc\r\n". The length test keeps both index reads inside the
  // text.
  if (length < 2 || text.GetBuffer()[length - 2] != '\r' || text.GetBuffer()[length - 1] != '\n') {
    text.AddStr("\r\n");
  }
  // Finds a write failure before any attachment is read. The emptied buffer, still reachable as
  // text, then takes the attachment parts.
  out.Flush(true);

  bool ok = out.ok();
  if (!ok) *failure = kWriteFailed;
  if (ok && attachments != nullptr) {
    VCStr list;
    list.AddStr(attachments);
    list.AddByte(0);  // a writable copy even when the list is empty
    // Items are separated by tabs: "a.txt\t\tb.zip" gives three, the middle one empty. The tab is
    // looked up before WriteAttachment puts its own NULs into the item.
    char* item = list.GetBuffer();
    while (ok && item != nullptr) {
      char* tab = host::FindChar(item, '\t');
      if (tab != nullptr) *tab = '\0';
      // An empty item names no file and is left out.
      if (*item != '\0') ok = WriteAttachment(item, out, failure);
      item = tab != nullptr ? tab + 1 : nullptr;
    }
  }
  if (ok) {
    std::snprintf(line, sizeof line, "\r\n--%s--\r\n", boundary);
    text.AddStr(line);
    out.Flush(true);
    if (!out.ok()) ok = false, *failure = kWriteFailed;
  }
  // Closed before the removal below, as Windows can refuse to delete a file that is open.
  platform::CloseFile(file);
  if (!ok) {
    platform::RemoveFile(path);
    return nullptr;
  }
  // path is a local array, so the name goes out in a block of its own.
  VCStr name;
  name.AddStr(path);
  return TakeText(name);
}

char* MimeComposer::ComposeBody(const char* body, const char* overrideLine) {
  if (body == nullptr) body = "";
  VCStr text;
  text.AddStr(kComposedPrologue);
  DataLineWriter lines;
  // A multipart override means that body already holds its parts: it goes out without charset
  // conversion, and only line ends and leading dots are adjusted.
  if (overrideLine != nullptr && std::strstr(overrideLine, "multipart") != nullptr) {
    text.AddStr(overrideLine);
    text.AddStr("\r\n\r\n");
    lines.Add(body, std::strlen(body), text);
    return TakeText(text);
  }
  if (SendsUtf8(body)) {
    AppendUtf8TextPart(body, text);
    return TakeText(text);
  }
  VCStr converted;
  const int japanese = ConvertText(body, converted);
  char line[256];
  // With otherCharset set, the count is above 0 only if the body has a byte of 0x80 or more, so
  // pure ASCII takes the plain path below. Base64 is made from body itself, not from converted.
  if (japanese > 0 && otherCharset) {
    std::snprintf(line, sizeof line, "Content-Type: %s; charset=%s\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                  mediaType, charset);
    text.AddStr(line);
    VCStr canonical;
    lines.AddLineEnds(body, std::strlen(body), canonical);
    AppendBase64Lines(reinterpret_cast<const unsigned char*>(canonical.GetBuffer()),
                      static_cast<size_t>(canonical.GetLength()), text);
    return TakeText(text);
  }
  // The override line only selects this branch; the header is rebuilt from mediaType and charset,
  // so SetContentType must have filled them before. ComposeWithAttachments writes the line itself
  // instead.
  if (overrideLine != nullptr) {
    std::snprintf(line, sizeof line, "Content-Type: %s; charset=%s\r\n\r\n", mediaType, charset);
  } else {
    std::snprintf(line, sizeof line, "%s",
                  japanese > 0 ? "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                               : "Content-Type: text/plain\r\n\r\n");
  }
  text.AddStr(line);
  lines.Add(converted.GetBuffer(), static_cast<size_t>(converted.GetLength()), text);
  return TakeText(text);
}

void MimeComposer::AppendUtf8TextPart(const char* body, VCStr& out) {
  VCStr utf8Text;
  HostToUtf8(body, utf8Text);
  VCStr canonical;
  DataLineWriter lines;
  // Line ends are settled before encoding, so both encodings carry the same CR LF text and their
  // sizes can be compared.
  lines.AddLineEnds(utf8Text.GetBuffer(), static_cast<size_t>(utf8Text.GetLength()), canonical);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(canonical.GetBuffer());
  const size_t n = static_cast<size_t>(canonical.GetLength());
  VCStr quoted;
  AppendQuotedPrintable(bytes, n, quoted);
  // Quoted-printable is built in full to learn its length, before dot-doubling; on a tie it wins.
  const bool base64 = Base64LinesLength(n) < static_cast<size_t>(quoted.GetLength());
  char line[160];
  std::snprintf(line, sizeof line, "Content-Type: %s; charset=UTF-8\r\nContent-Transfer-Encoding: %s\r\n\r\n",
                mediaType[0] != '\0' ? mediaType : "text/plain", base64 ? "base64" : "quoted-printable");
  out.AddStr(line);
  if (base64) {
    AppendBase64Lines(bytes, n, out);
  } else {
    // A fresh writer, because lines may still remember a trailing CR. It begins at a line start,
    // which is right after the header's empty line, so a leading '.' is doubled.
    DataLineWriter data;
    data.Add(quoted.GetBuffer(), static_cast<size_t>(quoted.GetLength()), out);
  }
}
