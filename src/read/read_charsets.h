// How text read from a mail file becomes host text: the body
// text of a part by its charset parameter, and the file name of an
// attachment. Every charset rule of the reading path lives here.
#pragma once

#include <string>

class VCStr;

// The finished body text of the message's body part (charset: the part's
// "charset" parameter or null): from a charset the platform converts
// (UTF-8, ISO-8859-x, Big5 ...; '?' where Shift_JIS has no form), else
// ISO-2022-JP whenever it holds ESC, EUC-JP when the charset says so, and
// otherwise by the undeclared rule (UTF-8 when valid, else code page 932).
void ConvertBodyText(VCStr& text, const char* charset);

// Raw text that names no charset (an embedded file's name): from
// ISO-2022-JP when it holds ESC, else by the undeclared rule.
void ConvertRawText(std::string& text);

// An attachment part whose charset parameter marks its decoded lines as
// ISO-2022-JP text.
bool IsJisTextCharset(const char* charset);
// Converts one decoded line of such a part in place when it holds ESC;
// returns the new length. The host text may be longer (UTF-8 takes three
// bytes where ISO-2022-JP takes two, so 3 * length / 2 + 1 bytes are
// enough); it is cut at room bytes and a NUL follows.
int ConvertJisLine(char* text, int length, int room);

// A file name as a header carries it (encoded words, raw ISO-2022-JP) as
// host text: a heap string to free with std::free, never null.
char* DecodeNameText(const char* raw);
