// Shift_JIS scanning: delimiter searches in host text never look at the
// second byte of a double-byte pair, which may take any value from 0x40 up.
#pragma once

// 1 for a lead byte (0x81-0x9F, 0xE0-0xFC), else 0; only the low 8 bits count.
int IsSjisLeadByte(int byte);
// First occurrence of c outside double-byte pairs, or null.
char* FindCharSjis(const char* text, int c);
// Last occurrence of c outside double-byte pairs, or null.
char* FindLastCharSjis(const char* text, int c);
