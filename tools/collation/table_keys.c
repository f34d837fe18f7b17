#include <windows.h>
#include <stdio.h>
/* For each Shift_JIS code in the rows the table covers: the sort key alone and followed by a prolonged sound mark. */
static void key(const char* s, int n) {
  unsigned char k[256]; int m = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, s, n, (char*)k, sizeof k);
  for (int i = 0; i < m; ++i) printf(" %02x", k[i]);
}
int main(void) {
  static const int rows[] = {0x81,0x82,0x83,0x84,0x87,0xED,0xEE,0xFA,0xFB,0xFC};
  char s[4];
  for (int c = 1; c < 256; ++c) { s[0]=c; s[1]=(char)0x81; s[2]=0x5b; printf("%04X :", c); key(s,1); printf(" :"); key(s,3); printf("\n"); }
  for (int r = 0; r < 10; ++r) for (int t = 0x40; t <= 0xFC; ++t) {
    s[0]=rows[r]; s[1]=t; s[2]=(char)0x81; s[3]=0x5b; printf("%04X :", rows[r]*256+t); key(s,2); printf(" :"); key(s,4); printf("\n");
  }
  return 0;
}
