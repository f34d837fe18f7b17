#include "read/mime_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/ascii_case.h"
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
      parent(parentPart) {}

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

int32_t MimePart::Unmap() { return view.Close(); }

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

bool MimePart::ParseHeaders() {
  cursor = start;
  bool haveType = false, haveEncoding = false;
  for (;;) {
    char* field = NextHeaderField();
    if (field == nullptr) break;
    if (field[0] == '\0') {
      std::free(field);
      break;
    }
    bool ok = true;
    if (FieldNameIs(field, "MIME-Version")) {
      ok = ParseMimeVersion(field);
    } else if (FieldNameIs(field, "Content-Type")) {
      ok = ParseContentType(field, &mediaType, &subtype, *params);
      haveType = haveType || ok;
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
      ok = ParseTransferEncoding(field, &encoding);
      haveEncoding = haveEncoding || ok;
    }
    std::free(field);
    if (!ok) return false;
  }
  if (!haveType) {
    ReplaceText(&mediaType, "text");
    ReplaceText(&subtype, "plain");
  }
  if (!haveEncoding) ReplaceText(&encoding, "7bit");
  return true;
}

int64_t MimePart::FindLineEnd() {
  if (view.pastEnd) return -1;
  int64_t p = static_cast<int64_t>(cursor) + 1;
  const unsigned char* data = view.data;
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

char* MimePart::NextHeaderField() {
  const int32_t begin = cursor;
  int64_t lineEnd = FindLineEnd();
  // A line that runs past the part belongs to whatever follows it.
  if (lineEnd == begin || lineEnd < 0 || lineEnd > end) return nullptr;
  for (;;) {
    cursor = static_cast<int32_t>(lineEnd + 2);
    unsigned char next = cursor < view.size ? view.data[cursor] : 0;
    if (next != ' ' && next != '\t') break;
    lineEnd = FindLineEnd();
    if (lineEnd < 0 || lineEnd > end) return nullptr;
  }
  const unsigned char* raw = view.data + begin;
  const size_t rawLength = static_cast<size_t>(lineEnd + 2 - begin);
  char* out = static_cast<char*>(std::malloc(rawLength + 1));
  if (out == nullptr) throw std::bad_alloc();
  size_t n = 0;
  for (size_t i = 0; i < rawLength;) {
    if (raw[i] == '\r' && i + 1 < rawLength && raw[i + 1] == '\n') {
      // The line break and the first blank of the continuation go together.
      if (i + 2 < rawLength) {
        i += 3;
      } else {
        out[n++] = ' ';
        i += 2;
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
  int skip[256];
  for (int& s : skip) s = n;
  for (int j = 0; j <= n - 2; ++j) skip[static_cast<unsigned char>(pattern[j])] = n - 1 - j;
  const unsigned char* pat = reinterpret_cast<const unsigned char*>(pattern);
  int64_t pos = static_cast<int64_t>(cursor) + n - 3;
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

void MimePart::AddChild(int32_t childStart, int32_t childEnd) {
  MimePart* child = new MimePart(this, fileName, childStart, std::max(childEnd, childStart));
  child->shared = shared;
  MimePart** link = &firstChild;
  while (*link != nullptr) link = &(*link)->nextSibling;
  *link = child;
}

bool MimePart::SplitMultipart() {
  const char* boundary = params->Find("boundary");
  if (boundary == nullptr) return false;
  const std::string pattern = std::string("\r\n--") + boundary;
  int64_t b = FindDelimiter(pattern.c_str());
  if (b < 0) return false;
  int32_t partStart = 0;
  bool haveFirst = false;
  for (;;) {
    const bool closing = view.At(cursor) == '-' && view.At(static_cast<int64_t>(cursor) + 1) == '-';
    int64_t lineEnd = FindLineEnd();
    if (lineEnd < 0) {
      if (!closing) return false;
      lineEnd = static_cast<int64_t>(end) - 2;
    }
    if (lineEnd > end) return false;
    const int32_t next = static_cast<int32_t>(lineEnd + 2);
    if (haveFirst) {
      AddChild(partStart, static_cast<int32_t>(b));
      partStart = next;
      if (closing) break;
    } else {
      if (closing) return false;
      partStart = next;
      haveFirst = true;
    }
    b = FindDelimiter(pattern.c_str());
    if (b < 0) {
      // No closing delimiter (a cut or sloppy message): the last part runs
      // to the end of this one.
      AddChild(partStart, end);
      break;
    }
  }
  for (MimePart* child = firstChild; child != nullptr; child = child->nextSibling) {
    if (!child->Map()) return false;
    bool ok = child->Parse();
    child->Unmap();
    if (!ok) return false;
  }
  return true;
}

int32_t MimePart::ReadFirstLine(char* buf, int32_t cap) {
  cursor = start;
  return ReadLine(buf, cap);
}

int32_t MimePart::ReadLine(char* buf, int32_t cap) {
  if (!view.isOpen || cap < 1 || cursor >= end) return -1;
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
      return -1;
    }
    stop = limit;
  }
  const int32_t n = static_cast<int32_t>(stop - cursor);
  std::memcpy(buf, data + cursor, static_cast<size_t>(n));
  buf[n] = '\0';
  cursor = static_cast<int32_t>(stop);
  view.Passed(cursor);
  return n;
}

// ---- MimeMessage ----------------------------------------------------------------

MimeMessage::~MimeMessage() { delete root; }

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
