// One timed round of the library's side of the receiving benchmark, for
// the Windows build under Wine (the native benchmark runs it against its
// own Dovecots):
//   pop3_save_run TARGET USER PASSWORD FIRST LAST FOLDER
// saves messages FIRST to LAST into FOLDER (which ends in the separator)
// and prints the seconds it took; exit status 1 when a save failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/pop3/vexor_save.h"
#include "net/library.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: pop3_save_run TARGET USER PASSWORD FIRST LAST FOLDER\n");
    return 2;
  }
  // Linked in whole, the program starts the socket engine as a library load would.
  net::LibraryAttach(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = VexorSave(argv[1], argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), argv[6]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  net::LibraryDetach();
  if (!ok) return 1;
  std::printf("%.6f\n", seconds);
  return 0;
}
