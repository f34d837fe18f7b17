/* A C host program built against the installed library only. */
#include <stdio.h>
#include <string.h>

#include <vexor.h>

static int traced = 0;
static void VEXOR_PLAIN Count(void* context, int direction, const char* line) {
  (void)context;
  (void)direction;
  (void)line;
  ++traced;
}

int main(void) {
  char out[64];
  /* Mode 0 encodes: five bytes become two groups of four characters, the second padded with "=". */
  int n = VBase64(0, "Hello", 5, out, (int)sizeof out);
  if (n < 0 || strcmp(out, "SGVsbG8=") != 0) {
    fprintf(stderr, "VBase64 gave %d '%s'\n", n, out);
    return 1;
  }
  /* Setting the callback and clearing it with null must each return 1; the clearing runs only if
     the setting succeeded. */
  if (VexorSetTrace(Count, NULL, NULL) != 1 || VexorSetTrace(NULL, NULL, NULL) != 1) return 1;
  printf("c: %s %s\n", VexorVersion(), out);
  return 0;
}
