/*
 * Prints one line for each character code from 0x20 to 0xFCFC: the code, its UTF-16 unit and its
 * LCMapStringA sort key in hex. Lead bytes are judged by the system's ANSI code page, while the
 * conversion is fixed to 932.
 */
#include <windows.h>
#include <stdio.h>
/* For every single- and double-byte Shift_JIS character: its bytes and the sort key. */
int main(int argc, char** argv) {
  char s[3]; unsigned char key[256];
  printf("acp %u lcid %lx\n", GetACP(), (unsigned long)GetThreadLocale());
  for (int c = 0x20; c <= 0xFCFC; ++c) {
    int n;
    if (c < 0x100) { if (IsDBCSLeadByte((BYTE)c) || c==0x7f|| c==0x80 || c>=0xfd || c == 0xa0) continue; s[0]=c; s[1]=0; n=1; }
    else { int lead=c>>8, trail=c&0xff; if (!IsDBCSLeadByte((BYTE)lead) || trail<0x40 || trail==0x7f || trail>0xfc) continue; s[0]=lead; s[1]=trail; s[2]=0; n=2;
      /* An unassigned pair fails here under MB_ERR_INVALID_CHARS and is dropped before a key is
         made. */
      WCHAR w[4]; int m = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, s, 2, w, 4); if (m != 1) continue; }
    int k = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, s, n, (char*)key, sizeof key);
    WCHAR w[4]; MultiByteToWideChar(932, 0, s, n, w, 4);
    printf("%04X U+%04X", c, w[0]);
    for (int i = 0; i < k; ++i) printf(" %02x", key[i]);
    printf("\n");
  }
  return 0;
}
