// The order in which the Windows comparison of a Japanese system (lstrcmpA
// with code page 932) puts Shift_JIS text, rebuilt from measured weights so
// that POSIX sorts the same way. Built on both targets: on Windows the real
// call is used and the tests check this one against it.
#pragma once

namespace platform {

// Negative, 0 or positive as a orders before, with or after b. Levels in
// turn: the letters (symbols < digits < Latin < Greek < Cyrillic < kana in
// syllabary order < kanji in code order; hyphen and apostrophe left out),
// voiced marks, case and width of letters (a < full-width a < A), small
// kana first, a spelled-out vowel before a prolonged or repeat mark,
// katakana before hiragana, half-width kana first, then hyphens and
// apostrophes.
int CompareJapaneseText(const char* a, const char* b);

// For text of ASCII characters that each weigh differently on the first
// level (upper-case letters, digits, blanks and symbols; no lower-case
// letter, hyphen, apostrophe or control character but tab and line ends),
// writes into key (room for the text and its NUL) a text whose strcmp
// order is CompareJapaneseText's order between any two such texts: they
// differ on the first level alone. False (key untouched) for other text.
bool PlainTextOrderKey(const char* text, char* key);

// Upper case in place as CharUpperA does it on code page 932: ASCII and
// full-width Latin, Greek, Cyrillic and small Roman numerals.
void UpperJapaneseText(char* text);

}  // namespace platform
