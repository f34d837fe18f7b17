// An FTP session for the TLS integration tests, as a host runs one through
// VSocket: connect to HOST (with its ":tls" or ":starttls"), log in, go
// passive, then each STEP in order: "get NAME LOCAL" (RETR) or "put LOCAL
// NAME" (STOR). Prints "ok", or the failing step and the reply text.
//   vexor_ftp_probe HOST PORT USER PASSWORD-FILE [STEP...]
#include <cstdio>
#include <cstring>
#include <string>

#include "net/library.h"
#include "net/vsocket.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  net::LibraryAttach(nullptr);
  char password[128] = "";
  if (FILE* f = std::fopen(argv[4], "rb")) {
    if (std::fgets(password, sizeof password, f) == nullptr) password[0] = '\0';
    std::fclose(f);
  }
  password[std::strcspn(password, "\r\n")] = '\0';
  int status = 0;
  {
    VSocket s;
    int rc = s.Connect(argv[1], std::atoi(argv[2]), 20);
    if (rc != 0) {
      std::printf("connect %d: %s\n", rc, s.GetResp());
      return 1;
    }
    if (s.FtpConnect(argv[3], password) != 0) {
      std::printf("login: %s\n", s.GetResp());
      return 1;
    }
    char pasv[] = "PASV";
    s.FtpCommand(pasv);
    for (int i = 5; i + 2 < argc + 0 && status == 0; i += 3) {
      std::string verb = argv[i];
      std::string command = (verb == "get" ? "RETR " : "STOR ") + std::string(verb == "get" ? argv[i + 1] : argv[i + 2]);
      char* local = verb == "get" ? argv[i + 2] : argv[i + 1];
      int result = verb == "get" ? s.RetrieveFile(&command[0], local, 'I') : s.SendFile(&command[0], local, 'I');
      if (result != 2) {
        std::printf("%s %d: %s\n", verb.c_str(), result, s.GetResp());
        status = 1;
      }
    }
    s.FtpClose();
  }
  if (status == 0) std::printf("ok\n");
  net::LibraryDetach();
  return status;
}
