/*
 * Sorts the physical lines of a header block and joins continued ones to their field, each line
 * taken by pointer and length, so it needs no NUL of its own.
 */
#include "read/header_lines.h"

#include <cstring>

#include "platform/host_text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

HeaderLine KindOfHeaderLine(const char* line, size_t length) {
  // The blank is tested first, so a folded line that holds a ':' is not taken for a new field.
  if (length > 0 && IsBlank(line[0])) return HeaderLine::Folded;
  const std::string text(line, length);  // FindChar reads to a NUL
  return host::FindChar(text.c_str(), ':') != nullptr ? HeaderLine::Field : HeaderLine::Stray;
}

void JoinHeaderLine(std::string* field, const char* line, size_t length) {
  if (length == 0) return;
  if (!IsBlank(line[0])) field->push_back(' ');
  field->append(line, length);
}

bool IsMboxFromLine(const char* line, size_t length) {
  return length >= 5 && std::strncmp(line, "From ", 5) == 0;
}

void TightenFieldName(std::string* field) {
  const size_t colon = field->find(':');
  if (colon == std::string::npos || colon == 0 || !IsBlank((*field)[colon - 1])) return;
  size_t name = colon;
  while (name > 0 && IsBlank((*field)[name - 1])) --name;
  // A name holds no blank: "a b : c" is left as it is.
  if (name == 0 || field->find_first_of(" \t") < name) return;
  // In "Subject : x" the colon is at 8 and the name ends at 7, so one character goes.
  field->erase(name, colon - name);
}

bool LooksLikeText(const char* line, size_t length) { return std::memchr(line, '\0', length) == nullptr; }
