// vexor: the command line of the library.
#include <cstdio>
#include <cstring>

#include "vexor.h"

namespace {

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: vexor <command> [options]\n"
               "commands:\n"
               "  version    print the library's version text\n"
               "Run 'vexor <command> --help' for a command's options.\n");
  return out == stdout ? 0 : 2;
}

int Version(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[2], "--help") == 0) {
    std::printf("usage: vexor version\nPrints the version text of the loaded library.\n");
    return 0;
  }
  std::printf("%s\n", VexorVersion());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr);
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) return Usage(stdout);
  if (std::strcmp(argv[1], "version") == 0) return Version(argc, argv);
  std::fprintf(stderr, "vexor: unknown command '%s'\n", argv[1]);
  return Usage(stderr);
}
