// The tests link the library statically, where no load hook runs: start it
// here as loading Vexor.dll or libvexor.so would.
#include "net/library.h"

namespace {

struct LibraryLoad {
  LibraryLoad() { net::LibraryAttach(nullptr); }
  ~LibraryLoad() { net::LibraryDetach(); }
} gLibraryLoad;

}  // namespace
