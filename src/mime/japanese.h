// Conversions between Shift_JIS host text, ISO-2022-JP and EUC-JP, and the
// decoding of RFC 2047 encoded words in header text. Double-byte codes are
// converted by the published arithmetic (no range checks); only half-width
// katakana use tables. Codes are 16 bits with the first byte high.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class VCStr;

// Appends text (NUL-terminated Shift_JIS) to out. In Japanese mode
// (otherCharset 0) double-byte characters and half-width katakana become
// JIS X 0208 between ESC $ B and ESC ( B, other 8-bit bytes become blanks,
// and the result is the number of Japanese characters. The IBM extensions
// of code page 932 (lead bytes 0xFA to 0xFC) go out as the equal characters
// of the NEC rows; a user-defined character (lead bytes 0xF0 to 0xF9) or a
// lead byte followed by no trail byte becomes '?' (the byte after it is
// then read on its own), so no byte outside JIS X 0208 reaches the
// 7-bit stream. With otherCharset
// set the text is appended unchanged and the result is its length when it
// holds an 8-bit byte, else 0. A lead byte as the last byte of the text
// becomes a blank.
int ConvertText(const char* text, VCStr& out, int otherCharset);

// True when host text must go out in UTF-8 because ISO-2022-JP would not
// bring every character back to a reader: in UTF-8 host mode, text beyond
// ASCII and the rows of JIS X 0208, or with a character whose code page 932
// form readers map to another (FULLWIDTH TILDE is WAVE DASH to them);
// half-width katakana and the NEC and IBM extensions are not carried.
// Never in Shift_JIS mode, which sends ISO-2022-JP as it always has.
bool NeedsUtf8(const char* text);

// Moves the first piece of at most max bytes of ISO-2022-JP text into out
// (NUL-terminated), closing and reopening double-byte mode around the cut,
// and leaves the rest in text.
// Returns the piece's length, 0 when text is empty, and 0 too when max is
// below 8 and the text goes on with a double-byte run. For text made by
// ConvertText from host text without ESC bytes a piece is never longer than
// max; other text may give up to max + 2 bytes, so out needs max + 3 bytes.
int TakeChunk(char* text, int max, char* out);

// The same for text in another charset, taken as it stands: the piece ends
// only between characters (RFC 2047 wants whole characters in each word),
// read as Shift_JIS, or as UTF-8 with utf8 set; a character is never split
// and the piece is otherwise as long as max allows. out needs max + 1 bytes.
int TakeWholeCharacters(char* text, int max, bool utf8, char* out);

// Position of the first c in single-byte mode of ISO-2022-JP text, or -1.
int FindAsciiChar(const char* text, int c);

uint16_t SjisPairToJis(uint16_t sjis);
uint16_t JisPairToSjis(uint16_t jis);
// Clears the top bit of both bytes and converts like JisPairToSjis.
uint16_t EucPairToSjis(uint16_t euc);

// Half-width katakana at p (NUL-terminated Shift_JIS text) to its
// full-width JIS X 0208 code in *jis. Returns 0 when p is no half-width
// katakana, 1 when one byte was used, 2 when a following voiced or
// semi-voiced mark was combined with it.
int HalfKanaToJis(uint16_t* jis, const char* p);

// Replaces NUL-terminated ISO-2022-JP text in place by its Shift_JIS form
// (never longer). Unknown escapes are dropped; a lone byte in double-byte
// mode before an escape or the end is dropped.
void JisToSjis(char* text);

// NUL-terminated ISO-2022-JP text appended to out as host text: what
// JisToSjis gives, with its double-byte runs through host::FromShiftJis and
// its single-byte runs as they are.
void JisToHostText(const char* text, std::string* out);
// Replaces text by JisToHostText of it when it holds an escape.
void ConvertJisText(std::string* text);

// Converts length bytes of EUC-JP to a new NUL-terminated Shift_JIS text
// (free it with std::free) and stores its length in *outLength. Null (and
// *outLength 0) when memory ran out. A lead byte as the last byte is
// dropped.
char* EucToSjis(const char* euc, int length, int* outLength);
// EUC-JP appended to out as host text; false when memory ran out.
bool EucToHostText(const char* euc, int length, std::string* out);

// Decodes a header text with encoded words (ISO-2022-JP, EUC-JP or another
// charset; B or Q) into a new Shift_JIS text (free it with std::free), or
// null when text is empty or yields nothing.
char* DecodeEncodedWords(const char* text);
// The same for header text as a mail file holds it: the raw bytes between
// the words are taken by the undeclared rule (UTF-8 when valid, else code
// page 932; mime/charsets.h), so the result is always valid host text.
char* DecodeHeaderText(const char* text);
