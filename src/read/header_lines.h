// The physical lines of a header block, as every header reader takes them
// (the part parser, the decoder's header items, the quick listing, the
// mailbox listings): how a line goes on from the ones before it and how it
// joins the field it belongs to.
#pragma once

#include <cstddef>
#include <string>

enum class HeaderLine {
  Folded,  // begins with a blank or a tab: goes on with the field before
  Field,   // a new field: holds a ':'
  Stray,   // neither: a line that lost its blank, or text where the
           // header should have ended
};

// The kind of a whole header line (without its line end).
HeaderLine KindOfHeaderLine(const char* line, size_t length);

// Appends a Folded or Stray line (without its line end) to the field
// before it. Unfolding takes the line break only, so a folded line keeps
// its blanks; a stray line gets one blank, since a field is folded only
// where there is white space.
void JoinHeaderLine(std::string* field, const char* line, size_t length);

// The mbox separator ("From " and the envelope) a saved message may begin
// with.
bool IsMboxFromLine(const char* line, size_t length);

// "Subject : x" as "Subject: x": blanks between a field's name and its
// colon (an obsolete form) go, so the field is found by its name.
void TightenFieldName(std::string* field);

// The first line of a file (without its line end) may begin mail: it
// holds no NUL byte, as text never does.
bool LooksLikeText(const char* line, size_t length);
