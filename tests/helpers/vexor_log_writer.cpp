// Appends count lines "<tag> <i>" to a log, as another process would.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text_files.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int count = std::atoi(argv[2]);
  char path[1024];
  for (int i = 0; i < count; ++i) {
    std::snprintf(path, sizeof path, "%s", argv[1]);
    char text[128];
    std::snprintf(text, sizeof text, "%s %d", argv[3], i);
    AppendSharedLog(path, text);
  }
  return 0;
}
