// A C++ host program built against the installed library only.
#include <cstring>
#include <iostream>
#include <string>

#include <vexor.h>

int main() {
  char out[64];
  int n = VBase64(1, "SGVsbG8=", 8, out, static_cast<int>(sizeof out));
  if (n != 5 || std::string(out, 5) != "Hello") {
    std::cerr << "VBase64 gave " << n << "\n";
    return 1;
  }
  VexorStringArray result = {};
  char error[256] = "";
  // A missing file: no items and the library's text.
  int count = VMIME("GETNOF", "/nonexistent/mail.txt", nullptr, &result, error);
  std::cout << "c++: " << VexorVersion() << " " << std::string(out, 5) << " " << count << " " << error << "\n";
  return count == 0 && error[0] != '\0' ? 0 : 1;
}
