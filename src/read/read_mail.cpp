/*
 * Turns one mail file into an array for a script: VMIME decodes the file into items, SelectItems
 * turns the selector into entry numbers, and ReadMail builds the texts from those numbers. A
 * positive number leads to an item and a negative one back into the selector, so a field the mail
 * lacks is answered with its own name. An unreadable path, or a count of 0 or less from VMIME,
 * gives a single text instead of an array.
 */
#include "read/read_mail.h"

#include <cstring>

#include "foundation/ascii_case.h"
#include "foundation/com_values.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "read/decode_mail.h"

namespace {

constexpr size_t kFolderSize = 512;
constexpr size_t kErrorSize = 256;
// The longest token text an element holds; a longer one is cut to one less.
constexpr size_t kMaxTokenText = 128;

// The quick listings the selector asks for, by the first keyword in it.
const char* CommandFor(const char* selector) {
  // A double-byte character is stepped over whole, so that its second byte is not taken for the
  // start of a keyword. The keyword may stand anywhere: "From:nobody:" gives quick1.
  for (const char* p = selector; *p != '\0'; p += host::IsLeadByte(*p) && p[1] != '\0' ? 2 : 1) {
    if (StartsWithNoCase(p, "nofile:")) return "quick2";
    if (StartsWithNoCase(p, "nobody:")) return "quick1";
  }
  return "get";
}

const char* ArgumentText(com::BSTR* text) {
  return text != nullptr && *text != nullptr ? reinterpret_cast<const char*>(*text) : "";
}

}  // namespace

int SelectItems(const char* selector, char** items, int count, int* entries) {
  int n = 0;
  auto add = [&](int entry) {
    if (n < kMaxSelection) entries[n++] = entry;
  };
  if (*selector == '\0') {
    for (int i = 0; i < count && i < kMaxSelection; ++i) entries[n++] = i + 1;
    return n;
  }
  // Token starts, the end of the selector behind the last.
  int starts[kMaxSelectorTokens];
  int tokens = 0;
  size_t length = std::strlen(selector);
  starts[tokens++] = 0;
  for (const char* p = selector; *p != '\0' && tokens < kMaxSelectorTokens;) {
    const char* colon = host::FindChar(p, ':');
    if (colon == nullptr) break;
    p = colon + 1;
    starts[tokens++] = static_cast<int>(p - selector);
  }
  // The end serves as one more start, so token t spans starts[t] to starts[t + 1]. "A:B" gives 0,
  // 2 and 3; "A:" already got its end, 2, from the loop and needs no second one.
  if (starts[tokens - 1] != static_cast<int>(length) && tokens < kMaxSelectorTokens) {
    starts[tokens++] = static_cast<int>(length);
  }
  for (int t = 0; t + 1 < tokens; ++t) {
    const char* token = selector + starts[t];
    size_t size = static_cast<size_t>(starts[t + 1] - starts[t]);
    if (size == 0) continue;
    // A last token without its colon must match the whole item.
    if (token[size - 1] != ':') ++size;
    bool found = false;
    for (int i = 0; i < count; ++i) {
      if (StartsWithNoCaseN(items[i], token, size)) add(i + 1), found = true;
    }
    // The offset is raised by one before it is negated, as offset 0 could not carry a sign. In
    // "Subject:From:" a missing From starts at 8 and is stored as -9, which ReadMail turns back
    // into 8.
    if (!found && !StartsWithNoCase(token, "nobody")) add(-(starts[t] + 1));
  }
  for (int i = 0; i < count; ++i) {
    if (StartsWithNoCase(items[i], "body:")) {
      add(i + 1);
      break;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (StartsWithNoCase(items[i], "file:")) add(i + 1);
  }
  return n;
}

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL ReadMail(com::BSTR* file, com::BSTR* selector, com::BSTR* folder) {
  const char* path = ArgumentText(file);
  const char* select = ArgumentText(selector);
  platform::FileHandle probe = *path != '\0' ? platform::OpenForReading(path) : platform::kInvalidFile;
  if (probe == platform::kInvalidFile) return MakeTextResult("invalid file name");
  platform::CloseFile(probe);

  // VMIME adds the separator itself.
  char temp[kFolderSize];
  const char* workFolder = ArgumentText(folder);
  if (*workFolder == '\0') {
    platform::TempFolder(temp, sizeof temp);
    size_t n = std::strlen(temp);
    // A path of one separator is the root folder and must keep it.
    if (n > 1 && temp[n - 1] == platform::kPathSeparator) temp[n - 1] = '\0';
    workFolder = temp;
  }

  StringArray result;
  std::memset(&result, 0, sizeof result);
  char error[kErrorSize] = {};
  int count = VMIME(CommandFor(select), path, workFolder, &result, error);
  if (count <= 0) return MakeTextResult(error);

  int entries[kMaxSelection];
  int n = SelectItems(select, result.items, count, entries);
  // Token texts: the name up to its colon.
  char tokens[kMaxSelection][kMaxTokenText + 1];
  char* texts[kMaxSelection];
  for (int e = 0; e < n; ++e) {
    if (entries[e] > 0) {
      texts[e] = result.items[entries[e] - 1];
      continue;
    }
    const char* token = select + (-entries[e] - 1);
    const char* colon = host::FindChar(token, ':');
    size_t size = colon != nullptr ? static_cast<size_t>(colon - token) + 1 : std::strlen(token);
    if (size > kMaxTokenText) size = kMaxTokenText - 1;
    std::memcpy(tokens[e], token, size);
    tokens[e][size] = '\0';
    if (tokens[e][0] == 's') tokens[e][0] = 'S';
    texts[e] = tokens[e];
  }
  // Some texts point straight into result.items, so the array has to be built before VFreeArray
  // releases them.
  com::VARIANT array = MakeStringArrayResult(n, texts);
  VFreeArray(&result.count);
  return array;
}
