// Asks an OAuth account for a token through the library's entry points, for
// the HTTPS steps: vexor_oauth_probe NAME SETTING... (one "key value" each).
// Prints the token, or "error: " and the reason; exits 0 or 1.
#include <cstdio>
#include <string>

#include "oauth/oauth_entry.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vexor_oauth_probe NAME SETTING...\n");
    return 2;
  }
  std::string settings;
  for (int i = 2; i < argc; ++i) settings += std::string(argv[i]) + "\n";
  char error[80], token[8192];
  if (VexorOAuthAccount(argv[1], settings.c_str(), error) != 1 ||
      VexorOAuthToken(argv[1], token, sizeof token, error) != 1) {
    std::printf("error: %s\n", error);
    return 1;
  }
  std::printf("%s\n", token);
  return 0;
}
