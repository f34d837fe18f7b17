// The message composer: turns the host's Shift_JIS text into what goes over
// SMTP. It encodes header texts (Subject, the display part of addresses,
// attachment names) as encoded words, and builds the MIME header lines and
// body, in memory without attachments or in a temporary file with them.
// Everything it produces is ready for the SMTP data phase: line ends are
// CR LF and lines starting with '.' are dot-doubled.
#pragma once

#include <cstdint>

#include "mime/base64.h"
#include "platform/platform.h"

class VCStr;

// The two lines every composed message starts with.
extern const char kComposedPrologue[];

class MimeComposer {
 public:
  // The initial Japanese state: ISO-2022-JP, no media type, a boundary
  // made from the tick count.
  MimeComposer();
  virtual ~MimeComposer();

  // Applies the text behind a ">content-type" marker (": type; charset=x")
  // to mediaType, charset, wordPrefix and otherCharset.
  void SetContentType(const char* text);
  // Sends UTF-8 from now on: header texts as UTF-8 encoded words, the
  // address part of an address as UTF-8 itself, and a UTF-8 text part
  // (quoted-printable or Base64, whichever is shorter; the media type of a
  // content-type override is kept).
  void SetUtf8();

  // Every text result is a new block the caller frees with FreeComposed.
  // The header text as encoded words when it holds Japanese, else as is;
  // null for an empty text.
  char* EncodeHeaderText(const char* text);
  // An address item with only its display part encoded; an item starting
  // with '@' is encoded whole without the '@'. Null for an empty text.
  char* EncodeAddress(const char* item);
  // The MIME lines and the text part of a message without attachments.
  char* ComposeBody(const char* body, const char* overrideLine);
  // Writes the whole multipart body into a new temporary file and returns
  // its name; the caller sends and deletes it. Null on failure (the file is
  // then gone), with the reason in *failure when failure is not null.
  char* ComposeWithAttachments(const char* body, const char* attachments,
                               const char* overrideLine, const char** failure = nullptr);

  // The text conversions of the Japanese code, in this composer's mode.
  int ConvertText(const char* text, VCStr& out);
  static int TakeChunk(char* text, int max, char* out);
  static int FindAsciiChar(const char* text, int c);

  int otherCharset;
  int utf8;
  char mediaType[64];
  char charset[32];
  char wordPrefix[32];
  char boundary[64];
  Base64Encoder fileEncoder;

  MimeComposer(const MimeComposer&) = delete;
  MimeComposer& operator=(const MimeComposer&) = delete;

 private:
  class Output;
  // Writes one attachment part; false with *failure set when its file
  // cannot be read or the output cannot be written.
  bool WriteAttachment(char* item, Output& out, const char** failure);
  // Appends the encoded words of text (converted already) to out.
  void AppendWords(char* text, const char* separator, VCStr& out);
  // Appends the header lines and the body of the UTF-8 text part.
  void AppendUtf8TextPart(const char* body, VCStr& out);
  // True when text goes out in UTF-8: the whole message does, or the text
  // is UTF-8 host text that ISO-2022-JP cannot carry (NeedsUtf8), unless a
  // content-type override names the charset.
  bool SendsUtf8(const char* text) const;
  class Utf8Scope;
};

void FreeComposed(char* text);

// Copies bytes into the data phase form: every bare CR and bare LF becomes
// CR LF, and a '.' at the start of a line gets a second '.'. The state
// carries from one call to the next, so a file can go through in blocks.
class DataLineWriter {
 public:
  // Appends the converted form of n bytes to out.
  void Add(const char* bytes, size_t n, VCStr& out);
  // Only line ends, no dot-doubling (text about to be Base64 encoded).
  void AddLineEnds(const char* bytes, size_t n, VCStr& out);
  bool atLineStart() const { return lineStart_; }

 private:
  void Write(const char* bytes, size_t n, VCStr& out, bool doubleDots);

  bool lineStart_ = true;
  bool afterCr_ = false;
};

// Appends the Base64 lines of n bytes to out: slices of 51 bytes, each
// encoded alone and followed by CR LF.
void AppendBase64Lines(const unsigned char* bytes, size_t n, VCStr& out);
