// The scripted server as a program of its own, for the command's tests:
//   vexor_cli_server SCRIPT PORTFILE [CONNECTIONS]
// plays SCRIPT to every connection (one step a line: "S text" says the text
// and a CR LF, "C text" must hear exactly that line, "L regex" a line like
// it, "H" any line, "E" waits for the client to close, "X" closes), writes
// its port into PORTFILE, and ends once CONNECTIONS (1) have ended. Exit
// status 0 when every client followed the script; the failures go to
// standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "servers/scripted_server.h"

using namespace testing_servers;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<Step> script;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string text = line.size() > 2 ? line.substr(2) : "";
    switch (line[0]) {
      case 'S': script.push_back(Say(text + "\r\n")); break;
      case 'C': script.push_back(Hear(text + "\r\n")); break;
      case 'L': script.push_back(Step(L, text)); break;
      case 'H': script.push_back(HearLine()); break;
      case 'E': script.push_back(ExpectClose()); break;
      case 'X': script.push_back(Close()); break;
      default: std::fprintf(stderr, "bad script line: %s\n", line.c_str()); return 2;
    }
  }
  const int connections = argc > 3 ? std::atoi(argv[3]) : 1;
  ScriptedServer server(script);
  {
    const std::string temporary = std::string(argv[2]) + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return 2;
    std::fprintf(f, "%d\n", server.port());
    std::fclose(f);
    // Whole at once: the test reads the port as soon as the name is there.
    std::remove(argv[2]);
    if (std::rename(temporary.c_str(), argv[2]) != 0) return 2;
  }
  const bool finished = server.WaitFinished(connections, 30000);
  int status = finished ? 0 : 1;
  if (!finished) std::fprintf(stderr, "the clients did not finish\n");
  for (const std::string& failure : server.Failures()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    status = 1;
  }
  return status;
}
