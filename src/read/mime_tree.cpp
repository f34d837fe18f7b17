#include "read/mime_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/ascii_case.h"
#include "read/delimiter_search.h"
#include "read/header_lines.h"
#include "read/header_tokens.h"
#include "read/heap_text.h"
#include "read/rfc2231.h"

// ---- MimePart -----------------------------------------------------------------

MimePart::MimePart(MimePart* parentPart, const char* name, int32_t startOffset, int32_t endOffset)
    : fileName(CopyText(name)),
      params(new MimeParamList),
      start(startOffset),
      end(endOffset),
      cursor(startOffset),
      parent(parentPart),
      bodyStart(endOffset),
      headerStart_(startOffset) {}

MimePart::~MimePart() {
  view.Close();
  std::free(fileName);
  std::free(mediaType);
  std::free(subtype);
  std::free(encoding);
  std::free(dispositionFilename);
  delete params;
  MimePart* child = firstChild;
  while (child != nullptr) {
    MimePart* next = child->nextSibling;
    delete child;
    child = next;
  }
}

bool MimePart::Map() {
  if (shared != nullptr && shared->isOpen) {
    view.Borrow(*shared);
    return true;
  }
  return view.Open(fileName) == 0;
}

int32_t MimePart::Unmap() {
  owedLf_ = -1;
  return view.Close();
}

int MimePart::Depth() const {
  int depth = 0;
  for (const MimePart* p = parent; p != nullptr; p = p->parent) ++depth;
  return depth;
}

bool MimePart::Parse() {
  if (!view.isOpen) return false;
  if (start < 0) start = 0;
  if (end < 0) end = view.size;
  ParseHeaders();
  if (mediaType != nullptr && EqualsNoCase(mediaType, "multipart") && Depth() < kMaxPartDepth) {
    return SplitMultipart();
  }
  return true;
}

void MimePart::FindBodyStart() {
  int64_t at = end;
  if (!view.pastEnd && cursor < end) {
    const int64_t lineEnd = FindLineEnd();
    if (lineEnd == cursor) at = lineEnd + LineEndLength(lineEnd);
    else if (lineEnd >= 0 && lineEnd <= end) at = cursor;
  }
  bodyStart = static_cast<int32_t>(std::min<int64_t>(at, end));
  view.pastEnd = 0;
}

bool MimePart::ParseHeaders() {
  cursor = start;
  // A saved mailbox message may begin with its "From " separator line.
  if (parent == nullptr) {
    const int64_t lineEnd = FindLineEnd();
    if (lineEnd > start && lineEnd <= end &&
        IsMboxFromLine(reinterpret_cast<const char*>(view.data + start), static_cast<size_t>(lineEnd - start))) {
      cursor = static_cast<int32_t>(lineEnd + LineEndLength(lineEnd));
    }
    view.pastEnd = 0;
  }
  headerStart_ = cursor;
  bool haveType = false, haveEncoding = false;
  for (;;) {
    const int32_t fieldStart = cursor;
    char* field = NextHeaderField();
    if (field == nullptr) break;
    if (field[0] == '\0') {
      std::free(field);
      break;
    }
    // A field that cannot be read is passed over: the rest still count.
    if (FieldNameIs(field, "Content-Type")) {
      typeFieldStart_ = fieldStart;
      typeFieldEnd_ = cursor;
      ReadContentType(field);
      haveType = haveType || (mediaType != nullptr && subtype != nullptr);
      std::string extended;  // name* of RFC 2231, as host text
      if (params->Find("name") == nullptr && ExtendedParameter(field, "name", &extended)) {
        params->Add("name", extended.c_str());
      }
    } else if (FieldNameIs(field, "Content-Disposition")) {
      char name[kDispositionNameSize];
      DispositionFilename(field, name);
      std::string extended;  // filename* of RFC 2231 wins over filename
      if (ExtendedParameter(field, "filename", &extended)) {
        ReplaceText(&dispositionFilename, extended.c_str());
      } else if (name[0] != '\0') {
        ReplaceText(&dispositionFilename, name);
      }
    } else if (FieldNameIs(field, "Content-Transfer-Encoding")) {
      ParseTransferEncoding(field, &encoding);
      haveEncoding = haveEncoding || encoding != nullptr;
    }
    std::free(field);
  }
  FindBodyStart();
  // An unusable Content-Type reads as the standard's default.
  if (!haveType) {
    ReplaceText(&mediaType, "text");
    ReplaceText(&subtype, "plain");
  }
  if (!haveEncoding) ReplaceText(&encoding, "7bit");
  return true;
}

namespace {

// One reading of a Content-Type field, kept apart until it is chosen.
struct TypeReading {
  char* type = nullptr;
  char* subtype = nullptr;
  MimeParamList params;
  bool ok = false;
  TypeReading(const char* field, bool blankSeparates) {
    ok = ParseContentType(field, &type, &subtype, params, blankSeparates);
  }
  ~TypeReading() {
    std::free(type);
    std::free(subtype);
  }
  TypeReading(const TypeReading&) = delete;
  TypeReading& operator=(const TypeReading&) = delete;
};

void TakeText(char** slot, char** text) {
  if (*text == nullptr) return;
  std::free(*slot);
  *slot = *text;
  *text = nullptr;
}

}  // namespace

bool MimePart::ReadContentType(const char* field) {
  TypeReading strict(field, false);
  TypeReading* chosen = &strict;
  std::unique_ptr<TypeReading> lenient;
  if (!strict.ok) {
    // Parameters set apart by folding white space alone, without ';', as
    // the standard unfolding leaves them.
    char* standard = Unfolded(typeFieldStart_, typeFieldEnd_, true);
    lenient.reset(new TypeReading(standard, true));
    std::free(standard);
    if (lenient->ok) chosen = lenient.get();
  }
  // What was read before a fault stays, as the parser stores it.
  TakeText(&mediaType, &chosen->type);
  TakeText(&subtype, &chosen->subtype);
  params->TakeAll(chosen->params);
  return chosen->ok;
}

int64_t MimePart::FindLineEnd() {
  if (view.pastEnd) return -1;
  const unsigned char* data = view.data;
  if (view.bareLf) {
    const void* hit = cursor < view.size ? std::memchr(data + cursor, '\n', static_cast<size_t>(view.size - cursor))
                                         : nullptr;
    if (hit == nullptr) {
      view.pastEnd = 1;
      return -1;
    }
    const int64_t at = static_cast<const unsigned char*>(hit) - data;
    return at > cursor && data[at - 1] == '\r' ? at - 1 : at;
  }
  int64_t p = static_cast<int64_t>(cursor) + 1;
  for (;;) {
    if (p >= view.size) {
      view.pastEnd = 1;
      return -1;
    }
    unsigned char c = data[p];
    if (c == '\n') {
      if (data[p - 1] == '\r') return p - 1;
      p += 2;
    } else {
      p += c == '\r' ? 1 : 2;
    }
  }
}

int MimePart::LineEndLength(int64_t lineEnd) const { return view.data[lineEnd] == '\r' ? 2 : 1; }

HeaderLine MimePart::KindOfLine(int64_t lineStart, int64_t lineEnd) const {
  return KindOfHeaderLine(reinterpret_cast<const char*>(view.data + lineStart),
                          static_cast<size_t>(lineEnd - lineStart));
}

char* MimePart::NextHeaderField() {
  const int32_t begin = cursor;
  int64_t lineEnd = FindLineEnd();
  // A line that runs past the part belongs to whatever follows it.
  if (lineEnd == begin || lineEnd < 0 || lineEnd > end) return nullptr;
  // A block that begins with no field is an empty header: the body starts
  // at that line.
  if (begin == headerStart_ && KindOfLine(begin, lineEnd) != HeaderLine::Field) return nullptr;
  for (;;) {
    cursor = static_cast<int32_t>(lineEnd + LineEndLength(lineEnd));
    const int32_t lineStart = cursor;
    const unsigned char next = cursor < view.size ? view.data[cursor] : 0;
    const bool folded = next == ' ' || next == '\t';
    if (!folded && (cursor >= end || next == '\r' || next == '\n')) break;
    const int64_t nextEnd = FindLineEnd();
    if (folded) {
      if (nextEnd < 0 || nextEnd > end) return nullptr;
    } else if (nextEnd < 0 || nextEnd > end || KindOfLine(lineStart, nextEnd) != HeaderLine::Stray) {
      // A line without a colon goes with the field before it; any other
      // line is the next field.
      break;
    }
    lineEnd = nextEnd;
  }
  return Unfolded(begin, lineEnd + LineEndLength(lineEnd), true);
}

char* MimePart::Unfolded(int64_t begin, int64_t stop, bool keepBlank) const {
  const unsigned char* raw = view.data + begin;
  const size_t rawLength = static_cast<size_t>(stop - begin);
  char* out = static_cast<char*>(std::malloc(rawLength + 1));
  if (out == nullptr) throw std::bad_alloc();
  size_t n = 0;
  for (size_t i = 0; i < rawLength;) {
    size_t eol = raw[i] == '\r' && i + 1 < rawLength && raw[i + 1] == '\n' ? 2
                 : view.bareLf && raw[i] == '\n'                          ? 1
                                                                           : 0;
    if (eol != 0) {
      // Standard unfolding takes the line break alone; the other reading
      // takes the blank after it too. A line that lost its blank gets one.
      if (i + eol < rawLength) {
        const bool blank = raw[i + eol] == ' ' || raw[i + eol] == '\t';
        if (keepBlank && !blank) out[n++] = ' ';
        i += keepBlank || !blank ? eol : eol + 1;
      } else {
        out[n++] = ' ';
        i += eol;
      }
      continue;
    }
    out[n++] = static_cast<char>(raw[i++]);
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) --n;
  out[n] = '\0';
  return out;
}

int64_t MimePart::FindDelimiter(const char* pattern) {
  const int n = static_cast<int>(std::strlen(pattern));
  if (n == 0) return cursor;
  const char* dash = std::strchr(pattern, '-');
  if (dash != nullptr && end <= view.size) return FindDelimiterByDash(pattern, n, static_cast<int>(dash - pattern));
  int skip[256];
  for (int& s : skip) s = n;
  for (int j = 0; j <= n - 2; ++j) skip[static_cast<unsigned char>(pattern[j])] = n - 1 - j;
  const unsigned char* pat = reinterpret_cast<const unsigned char*>(pattern);
  // A match may begin with the line end just before the cursor.
  const int lead = pattern[0] == '\r' ? 2 : pattern[0] == '\n' ? 1 : 0;
  int64_t pos = static_cast<int64_t>(cursor) + n - 1 - lead;
  while (pos < end) {
    int j = 0;
    unsigned char c = 0;
    while (j < n) {
      int64_t at = pos - j;
      if (at >= view.size) {
        view.pastEnd = 1;
        return -1;
      }
      c = at < 0 ? 0xFF : view.data[at];
      if (c != pat[n - 1 - j]) break;
      ++j;
    }
    if (j < n) {
      pos += std::max(skip[c] - j, 1);
      view.Passed(pos);
      continue;
    }
    const int64_t after = pos + 1;
    const unsigned char next = after < view.size ? view.data[after] : 0;
    if (after >= view.size || next < 0x20 || next >= 0x80 || next == '-') {
      cursor = static_cast<int32_t>(after);
      return pos - n + 1;
    }
    pos += std::max(skip[view.data[pos]], 1);
  }
  return -1;
}

// FindDelimiter for a part within the view: the leftmost match is the
// same, found through the pattern's first '-' (DashSearch).
int64_t MimePart::FindDelimiterByDash(const char* pattern, int n, int dash) {
  // A match may begin with the line end just before the cursor.
  const int lead = pattern[0] == '\r' ? 2 : pattern[0] == '\n' ? 1 : 0;
  const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(cursor) - lead);
  const DashSearch search(view.data, view.size, pattern, n, dash, from);
  // The search goes a window at a time, so the pages behind it may leave
  // memory as it goes.
  constexpr int64_t kWindow = 1 << 20;
  const int64_t last = end - (n - dash);  // the last place a match's dash can be
  for (int64_t at = from + dash; at <= last;) {
    const bool shared = at - (from + dash) >= DashSearch::kAloneFirst && last + 1 - at >= DashSearch::kSharedFrom;
    const int64_t stop = shared ? last + 1 : std::min(last + 1, at + kWindow);
    const int64_t match = shared ? search.FirstShared(at, stop, view.mapping, view.helpers) : search.First(at, stop);
    if (match >= 0) {
      view.Passed(match + dash);
      cursor = static_cast<int32_t>(match + n);
      return match;
    }
    at = stop;
    // Before a stretch that is shared, the page mover is not started: the
    // helpers take their own pages, and all of them are wanted there.
    if (last + 1 - at < DashSearch::kSharedFrom) view.Passed(at);
  }
  view.Passed(end);
  return -1;
}

void MimePart::AddChild(int32_t childStart, int32_t childEnd) {
  // Nothing between two delimiter lines (a doubled one) is no part.
  if (childEnd <= childStart) return;
  MimePart* child = new MimePart(this, fileName, childStart, std::max(childEnd, childStart));
  child->shared = shared;
  (lastChild_ != nullptr ? lastChild_->nextSibling : firstChild) = child;
  lastChild_ = child;
}

void MimePart::DropChildren() {
  while (firstChild != nullptr) {
    MimePart* next = firstChild->nextSibling;
    delete firstChild;
    firstChild = next;
  }
  lastChild_ = nullptr;
}

bool MimePart::SplitMultipart() {
  const std::string lineEnd = view.bareLf ? "\n--" : "\r\n--";
  const char* boundary = params->Find("boundary");
  bool split = boundary != nullptr && SplitAt(lineEnd + boundary);
  if (!split && typeFieldEnd_ > typeFieldStart_) {
    // A boundary folded inside its quotes may have lost the blank after
    // the fold on the delimiter lines, as some writers drop it.
    char* field = Unfolded(typeFieldStart_, typeFieldEnd_, false);
    TypeReading standard(field, true);
    std::free(field);
    const char* kept = standard.params.Find("boundary");
    if (kept != nullptr && (boundary == nullptr || std::strcmp(kept, boundary) != 0)) {
      split = SplitAt(lineEnd + kept);
    }
  }
  if (!split) {
    // Without a usable boundary the body is read as one text part, so the
    // rest of the message is not lost with it.
    ReplaceText(&mediaType, "text");
    ReplaceText(&subtype, "plain");
    return true;
  }
  for (MimePart* child = firstChild; child != nullptr; child = child->nextSibling) {
    if (!child->Map()) return false;
    bool ok = child->Parse();
    child->Unmap();
    if (!ok) return false;
  }
  return true;
}

int64_t MimePart::DelimiterLineEnd(const std::string& pattern) {
  int64_t b = FindDelimiter(pattern.c_str());
  // In a bare-LF file a CR LF before a delimiter still belongs to it.
  if (b > start && view.bareLf && view.data[b - 1] == '\r') --b;
  return b;
}

bool MimePart::SplitAt(const std::string& pattern) {
  cursor = start;
  view.pastEnd = 0;
  int64_t b = DelimiterLineEnd(pattern);
  if (b < 0) return false;
  int32_t partStart = 0;
  bool haveFirst = false;
  for (;;) {
    const bool closing = view.At(cursor) == '-' && view.At(static_cast<int64_t>(cursor) + 1) == '-';
    int64_t lineEnd = FindLineEnd();
    int32_t next = end;
    if (lineEnd >= 0) {
      next = static_cast<int32_t>(lineEnd + LineEndLength(lineEnd));
    } else if (!closing) {
      DropChildren();
      return false;
    }
    if (lineEnd > end) {
      DropChildren();
      return false;
    }
    if (haveFirst) {
      AddChild(partStart, static_cast<int32_t>(b));
      partStart = next;
      if (closing) break;
    } else {
      if (closing) return false;
      partStart = next;
      haveFirst = true;
    }
    b = DelimiterLineEnd(pattern);
    if (b < 0) {
      // No closing delimiter (a cut or sloppy message): the last part runs
      // to the end of this one.
      AddChild(partStart, end);
      break;
    }
  }
  return true;
}

int32_t MimePart::ReadFirstLine(char* buf, int32_t cap) {
  cursor = start;
  owedLf_ = -1;
  return ReadLine(buf, cap);
}

int32_t MimePart::ReadLine(char* buf, int32_t cap) {
  if (!view.isOpen || cap < 1 || cursor >= end) return -1;
  if (view.bareLf) return ReadBareLfLine(buf, cap);
  int32_t n = 0;
  const unsigned char* piece = NextPiece(cap, &n);
  if (piece == nullptr) return -1;
  std::memcpy(buf, piece, static_cast<size_t>(n));
  buf[n] = '\0';
  return n;
}

const unsigned char* MimePart::NextPiece(int32_t cap, int32_t* length) {
  if (!view.isOpen || cap < 1 || cursor >= end) return nullptr;
  const int64_t limit = std::min<int64_t>(end, static_cast<int64_t>(cursor) + cap - 1);
  const int64_t scanEnd = std::min<int64_t>(limit, view.size);
  const unsigned char* data = view.data;
  int64_t stop = -1;
  for (int64_t p = cursor; p < scanEnd;) {
    const void* hit = std::memchr(data + p, '\n', static_cast<size_t>(scanEnd - p));
    if (hit == nullptr) break;
    int64_t at = static_cast<const unsigned char*>(hit) - data;
    if (at > cursor && data[at - 1] == '\r') {
      stop = at + 1;
      break;
    }
    p = at + 1;
  }
  if (stop < 0) {
    if (limit > view.size) {
      view.pastEnd = 1;
      return nullptr;
    }
    stop = limit;
  }
  const unsigned char* piece = data + cursor;
  *length = static_cast<int32_t>(stop - cursor);
  cursor = static_cast<int32_t>(stop);
  view.Passed(cursor);
  return piece;
}

// ReadLine of a file with bare LF line ends: each bare LF comes with the CR
// its CR LF form has, and the pieces are those of that form, so both forms
// read alike. When a piece ends with such a CR, its LF (at cursor) opens
// the next piece.
int32_t MimePart::ReadBareLfLine(char* buf, int32_t cap) {
  const unsigned char* data = view.data;
  const int64_t room = cap - 1;
  const int64_t first = cursor;
  int64_t p = cursor;
  int64_t n = 0;
  if (owedLf_ == cursor && data[p] == '\n') {
    buf[n++] = '\n';
    ++p;
  }
  owedLf_ = -1;
  while (n < room && p < end) {
    const int64_t limit = std::min<int64_t>(end, p + room - n);
    const int64_t scanEnd = std::min<int64_t>(limit, view.size);
    const void* hit = std::memchr(data + p, '\n', static_cast<size_t>(scanEnd - p));
    if (hit == nullptr && limit > view.size) {
      view.pastEnd = 1;
      return -1;
    }
    const int64_t at = hit != nullptr ? static_cast<const unsigned char*>(hit) - data : limit;
    std::memcpy(buf + n, data + p, static_cast<size_t>(at - p));
    n += at - p;
    p = at;
    if (hit == nullptr) break;
    if (at > 0 && data[at - 1] == '\r') {
      // A CR LF of its own ends the line when its CR came in this piece.
      buf[n++] = '\n';
      ++p;
      if (at - 1 >= first) break;
      continue;
    }
    buf[n++] = '\r';
    if (n == room) {
      owedLf_ = p;
      break;
    }
    buf[n++] = '\n';
    ++p;
    break;
  }
  buf[n] = '\0';
  cursor = static_cast<int32_t>(p);
  view.Passed(cursor);
  return static_cast<int32_t>(n);
}

// ---- MimeMessage ----------------------------------------------------------------

MimeMessage::MimeMessage(HelperThreads* helpers) {
  if (helpers == nullptr) {
    ownHelpers_.reset(new HelperThreads);
    helpers = ownHelpers_.get();
  }
  file_.helpers = helpers;
}

// The parts (and their page movers) go before the helpers they use.
MimeMessage::~MimeMessage() {
  delete root;
  root = nullptr;
  file_.Close();
}

bool MimeMessage::Open(const char* fileName) {
  if (root != nullptr) return false;
  root = new MimePart(nullptr, fileName, 0, -1);
  if (file_.Open(fileName) != 0) return false;
  root->shared = &file_;
  if (!root->Map()) return false;
  if (!root->Parse()) return false;
  root->Unmap();
  return true;
}

MimePart* MimeMessage::FirstLeaf() {
  current = root;
  if (current == nullptr) return nullptr;
  while (current->firstChild != nullptr) current = current->firstChild;
  return current;
}

MimePart* MimeMessage::NextLeaf() {
  MimePart* node = current;
  while (node != nullptr && node->nextSibling == nullptr) node = node->parent;
  if (node == nullptr) return nullptr;
  node = node->nextSibling;
  while (node->firstChild != nullptr) node = node->firstChild;
  current = node;
  return node;
}

int MimeMessage::LeavesAfterCurrent() const {
  int count = 0;
  for (const MimePart* node = current;;) {
    while (node != nullptr && node->nextSibling == nullptr) node = node->parent;
    if (node == nullptr) return count;
    node = node->nextSibling;
    while (node->firstChild != nullptr) node = node->firstChild;
    ++count;
  }
}
