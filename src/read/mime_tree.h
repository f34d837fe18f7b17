// The part tree of a saved mail file, described by byte offsets into the
// file. Parsing reads every header block and splits every multipart body
// at its delimiters; afterwards the tree holds offsets and strings only,
// and a consumer maps one leaf at a time to read its lines. Nothing of a
// body is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/helper_threads.h"

#include "read/header_lines.h"
#include "read/mail_file_view.h"
#include "read/param_list.h"

// Multiparts nested deeper than this are read as leaves, so a hostile file
// cannot exhaust the stack.
constexpr int kMaxPartDepth = 100;

class MimePart {
 public:
  MimePart(MimePart* parent, const char* fileName, int32_t start, int32_t end);
  ~MimePart();

  bool Map();
  int32_t Unmap();
  // Reads the header block and, for a multipart, splits and parses the
  // children. False when the view is closed or the multipart is broken.
  bool Parse();
  // cursor = start, then ReadLine.
  int32_t ReadFirstLine(char* buf, int32_t cap);
  // The next line of the part, CR LF included, in buf (cap bytes, NUL
  // added): its length, or -1 at the end of the part. A line longer than
  // cap - 1 bytes comes in pieces.
  int32_t ReadLine(char* buf, int32_t cap);
  // For a view with CR LF line ends (not bareLf): the piece ReadLine would
  // give, left in the view instead of copied, its length in *length;
  // null at the end of the part.
  const unsigned char* NextPiece(int32_t cap, int32_t* length);

  // For the tests and the decoder: the header readers of Parse.
  int64_t FindLineEnd();
  // One unfolded header field (a heap string to free), or null at the end
  // of the header block.
  char* NextHeaderField();
  // The offset of the next delimiter line (its CR) within the part, or -1.
  int64_t FindDelimiter(const char* pattern);

  char* fileName;
  MailFileView view;
  char* mediaType = nullptr;
  char* subtype = nullptr;
  MimeParamList* params;
  char* encoding = nullptr;
  int32_t start;
  int32_t end;
  int32_t cursor;
  MimePart* parent;
  MimePart* firstChild = nullptr;
  MimePart* nextSibling = nullptr;
  char* dispositionFilename = nullptr;
  // The offset of the part's first body byte, once parsed: after the empty
  // line that ends its header block, or at the line where a block that
  // begins with no field ends, or end.
  int32_t bodyStart;
  // The message's own mapping, which Map borrows while it is open (so a
  // part costs no file calls); null maps the file anew.
  MailFileView* shared = nullptr;

  MimePart(const MimePart&) = delete;
  MimePart& operator=(const MimePart&) = delete;

 private:
  bool ParseHeaders();
  void FindBodyStart();
  HeaderLine KindOfLine(int64_t lineStart, int64_t lineEnd) const;
  // ParseContentType into this part, with a lenient second reading of a
  // field that fails the first.
  bool ReadContentType(const char* field);
  // The bytes of the line end at lineEnd (CR LF, or a bare LF).
  int LineEndLength(int64_t lineEnd) const;
  // The header text [begin, stop) unfolded: each line break goes, with the
  // blank after it unless keepBlank. A heap string to free.
  char* Unfolded(int64_t begin, int64_t stop, bool keepBlank) const;
  int32_t ReadBareLfLine(char* buf, int32_t cap);
  bool SplitMultipart();
  int64_t FindDelimiterByDash(const char* pattern, int n, int dash);
  // Splits the body at the delimiter lines of pattern into children; false
  // (and no children) when the delimiters cannot be used.
  bool SplitAt(const std::string& pattern);
  // FindDelimiter, at the first byte of the line end before the delimiter.
  int64_t DelimiterLineEnd(const std::string& pattern);
  void AddChild(int32_t childStart, int32_t childEnd);
  void DropChildren();
  int Depth() const;

  MimePart* lastChild_ = nullptr;
  // Where the header block's fields begin (past an mbox "From " line).
  int32_t headerStart_;
  // The raw bytes of the last Content-Type field, line end included.
  int32_t typeFieldStart_ = -1;
  int32_t typeFieldEnd_ = -1;
  // In a bare-LF file: the LF at this offset has had its CR handed out.
  int64_t owedLf_ = -1;
};

class MimeMessage {
 public:
  // helpers: the call's, for the work the parse shares; without them the
  // message has helpers of its own.
  explicit MimeMessage(HelperThreads* helpers = nullptr);
  ~MimeMessage();

  // Maps, parses and unmaps the whole message. False for a missing or
  // empty file or a broken multipart.
  bool Open(const char* fileName);
  // Leaves in depth-first, left-to-right order; a message that is not
  // multipart has one leaf, the root.
  MimePart* FirstLeaf();
  MimePart* NextLeaf();
  // How many leaves come after the current one.
  int LeavesAfterCurrent() const;

  MimePart* root = nullptr;
  MimePart* current = nullptr;

 private:
  std::unique_ptr<HelperThreads> ownHelpers_;
  // One mapping of the file for the whole walk, shared by every part.
  MailFileView file_;

 public:

  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;
};
