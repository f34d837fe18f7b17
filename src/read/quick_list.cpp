#include "read/quick_list.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/ascii_case.h"
#include "foundation/text_files.h"
#include "foundation/vcstr.h"
#include "platform/host_text.h"
#include "read/header_lines.h"
#include "read/read_charsets.h"
#include "read/rfc2231.h"
#include "read/result_items.h"

namespace {

enum MessageKind { kSinglePart = 0, kMultipart = 1, kAlternative = 2, kNamedSinglePart = 3 };

HeaderLine KindOf(const char* line) { return KindOfHeaderLine(line, std::strlen(line)); }

void Join(std::string& field, const char* line) { JoinHeaderLine(&field, line, std::strlen(line)); }

bool StartsWith(const char* line, const std::string& marker) {
  return std::strncmp(line, marker.c_str(), marker.size()) == 0;
}

// The charset a header text names ("charset=x" or "charset=\"x\""), or "".
std::string CharsetIn(const char* text) {
  for (const char* p = text; (p = std::strchr(p, '=')) != nullptr; ++p) {
    if (p - text < 7 || !StartsWithNoCase(p - 7, "charset")) continue;
    const char* value = p[1] == '"' ? p + 2 : p + 1;
    size_t length = std::strcspn(value, "\"; \t\r\n");
    return std::string(value, length);
  }
  return std::string();
}

// The name in a header text that holds name="..." or an RFC 2231 name, as
// a "File: " item.
bool TakeQuotedName(const char* text, std::string* item) {
  std::string extended;
  if (ExtendedParameter(text, "filename", &extended) || ExtendedParameter(text, "name", &extended)) {
    *item = "File: " + extended;
    return true;
  }
  const char* name = std::strstr(text, "name=\"");
  if (name == nullptr) return false;
  name += 6;
  const char* close = std::strchr(name, '"');
  std::string raw(name, close != nullptr ? static_cast<size_t>(close - name) : std::strlen(name));
  char* decoded = DecodeNameText(raw.c_str());
  *item = std::string("File: ") + decoded;
  std::free(decoded);
  return true;
}

// Whether a name may have come into a header text that only grows, looking
// only at what each call adds: TakeQuotedName can newly succeed only once
// the text holds a new name=" or a new name* (in any case; filename* holds
// one), and a name* it has looked at once cannot succeed later.
class NameWatch {
 public:
  bool MayHold(const std::string& text) {
    bool found = false;
    const size_t from = searched_ > 5 ? searched_ - 5 : 0;
    for (size_t at = text.find_first_of("nN", from); at != std::string::npos;
         at = text.find_first_of("nN", at + 1)) {
      if (!StartsWithNoCase(text.c_str() + at, "name")) continue;
      const char next = at + 4 < text.size() ? text[at + 4] : '\0';
      const char quote = at + 5 < text.size() ? text[at + 5] : '\0';
      if (next == '*' && (lastStar_ == std::string::npos || at > lastStar_)) {
        lastStar_ = at;
        found = true;
      }
      if (next == '=' && quote == '"' && text.compare(at, 4, "name") == 0) found = true;
    }
    searched_ = text.size();
    return found;
  }
  void Reset() { *this = NameWatch(); }

 private:
  size_t searched_ = 0;
  size_t lastStar_ = std::string::npos;
};

class QuickListing {
 public:
  QuickListing(MappedTextFile& file, bool quick1, char** slots, const HeaderFieldChoice* choice)
      : quick1_(quick1), choice_(choice), items_(slots), file_(file) {}

  int Run(char* error) {
    if (!ReadHeader()) {
      items_.ReleaseAll();
      std::strcpy(error, "Invalid file.");
      return 0;
    }
    if (kind_ == kNamedSinglePart) {
      if (!quick1_) {
        items_.Add("Body: ");
        items_.Add(pendingFile_.c_str());
      }
      return items_.count();
    }
    if (quick1_) return items_.count();
    if (kind_ == kSinglePart) {
      std::string body = "Body: ";
      bool continued;
      while (char* line = Next(&continued)) AppendLine(body, line);
      AddRawBody(body);
      return items_.count();
    }
    AddFirstPart();
    if (kind_ == kMultipart) ListLaterNames();
    return items_.count();
  }

 private:
  // Header fields up to the first empty line; false for what is not mail.
  bool ReadHeader() {
    std::string field;
    bool haveField = false;
    bool continued;
    bool first = true;
    while (char* line = Next(&continued)) {
      // A NUL byte in the first line: not mail at all.
      if (first && !LooksLikeText(line, file_.LineLength())) return false;
      const bool atStart = first;
      first = false;
      if (continued) {
        field += line;
        continue;
      }
      if (atStart && IsMboxFromLine(line, std::strlen(line))) continue;
      const HeaderLine kind = KindOf(line);
      if (line[0] != '\0' && kind != HeaderLine::Field) {
        // A header that begins with no field is empty.
        if (!haveField) return true;
        Join(field, line);
        continue;
      }
      if (haveField && !CompleteField(field)) return false;
      if (line[0] == '\0') return true;
      field = line;
      haveField = true;
    }
    // A field still open at the end of the file is dropped.
    return true;
  }

  bool CompleteField(const std::string& field) {
    const char* text = field.c_str();
    if (host::FindChar(text, ':') == nullptr) return false;
    if (StartsWithNoCase(text, "Content-Type:")) ExamineContentType(field);
    if (choice_ == nullptr || choice_->wanted(text, choice_->context)) AddHeaderItem(items_, text, true);
    return true;
  }

  void ExamineContentType(const std::string& field) {
    // One blank after the colon is assumed.
    const char* value = field.size() > 14 ? field.c_str() + 14 : "";
    charset_ = CharsetIn(field.c_str());
    const char* boundary = std::strstr(field.c_str(), "boundary=");
    if (StartsWithNoCase(value, "multipart/") && boundary != nullptr) {
      boundary += 9;
      if (*boundary == '"') {
        const char* close = std::strchr(++boundary, '"');
        marker_.append(boundary, close != nullptr ? static_cast<size_t>(close - boundary)
                                                  : std::strlen(boundary));
      } else {
        marker_ += boundary;
      }
      kind_ = std::strstr(field.c_str(), "/alternative") != nullptr ? kAlternative : kMultipart;
    } else if (!StartsWithNoCase(value, "text") && !quick1_) {
      const char* rest = field.size() > 15 ? field.c_str() + 15 : "";
      if (TakeQuotedName(rest, &pendingFile_)) kind_ = kNamedSinglePart;
    }
  }

  void AddRawBody(std::string& body) {
    VCStr text;
    text.Add(&body[0], static_cast<int>(body.size()));
    ConvertBodyText(text, charset_.empty() ? nullptr : charset_.c_str());
    items_.Add(text.data != nullptr ? text.data : "");
  }

  // The raw text of the first part of a multipart message.
  void AddFirstPart() {
    std::string body = "Body: ";
    bool continued = false;
    char* line = nullptr;
    while ((line = Next(&continued)) != nullptr && (continued || !StartsWith(line, marker_))) {
    }
    charset_.clear();
    while (line != nullptr && (line = Next(&continued)) != nullptr && (continued || line[0] != '\0')) {
      // The charset may stand on a continuation line of Content-Type.
      std::string named = CharsetIn(line);
      if (!named.empty()) charset_ = named;
    }
    while (line != nullptr && (line = Next(&continued)) != nullptr && (continued || !StartsWith(line, marker_))) {
      AppendLine(body, line);
    }
    AddRawBody(body);
  }

  // The names in the header blocks of the later parts.
  void ListLaterNames() {
    std::string pending;
    NameWatch watch;
    bool inHeader = true;
    std::string item;
    bool continued;
    while (char* line = Next(&continued)) {
      if (!inHeader) {
        if (!continued && line[0] == '-' && StartsWith(line, marker_)) inHeader = true;
        continue;
      }
      if (continued) {
        pending += line;
      } else if (line[0] == '\0') {
        inHeader = false;
      } else if (KindOf(line) != HeaderLine::Field) {
        Join(pending, line);
      } else if (pending.empty()) {
        pending = line;
      } else if (watch.MayHold(pending) && TakeQuotedName(pending.c_str(), &item)) {
        items_.Add(item.c_str());
        pending.clear();
        watch.Reset();
        inHeader = false;
      } else {
        pending += line;
      }
    }
    // A name in the last field of the last part has no later line to
    // report it; it is not lost.
    if (TakeQuotedName(pending.c_str(), &item)) items_.Add(item.c_str());
  }

  // The next line, and whether it goes on with the one before, which was
  // longer than the reader's lines.
  char* Next(bool* continued) {
    *continued = lastCut_;
    char* line = file_.NextLine();
    lastCut_ = line != nullptr && file_.LineWasCut();
    return line;
  }

  // Raw text keeps its lines: a line end only where the line ended.
  void AppendLine(std::string& text, const char* line) {
    text += line;
    if (!lastCut_) text += "\r\n";
  }

  bool quick1_;
  const HeaderFieldChoice* choice_;
  bool lastCut_ = false;
  ResultItems items_;
  MappedTextFile& file_;
  std::string marker_ = "--";
  int kind_ = kSinglePart;
  std::string pendingFile_;
  std::string charset_;  // of the body text listed
};

}  // namespace

int QuickListMail(const char* path, bool quick1, char** slots, char* error) {
  MappedTextFile file;
  file.Open(path);
  return QuickListMail(file, quick1, slots, error);
}

int QuickListMail(MappedTextFile& file, bool quick1, char** slots, char* error, const HeaderFieldChoice* choice) {
  QuickListing listing(file, quick1, slots, choice);
  return listing.Run(error);
}
