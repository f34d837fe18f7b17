// tarvik (Tarvik.exe on Windows): the background sender. Started by
// SendMailEx as "tarvik /d FILE", it reads the hand-off file, sends its
// message, appends the outcome to the log file the hand-off names, and with
// "/d" deletes the hand-off file.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text_files.h"
#include "net/library.h"
#include "net/vsocket.h"
#include "platform/platform.h"
#include "send/handoff.h"
#include "send/send_request.h"

namespace {

const char kHelp[] =
    "usage: tarvik [/d] HANDOFF-FILE\n"
    "The background sender: sends the message of one hand-off file, which the\n"
    "library writes for SendMailEx (vexor send --background LOG), and appends\n"
    "\"end\" or \"failed\" with the server, subject and sender to the log file\n"
    "the hand-off names. The library starts it; it is seldom run by hand.\n"
    "  /d      delete the hand-off file once it is read (it holds the login)\n"
    "Exit status: 0 sent, 1 the send failed, 2 usage, 3 the hand-off file\n"
    "could not be read. See tarvik(1).\n";

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

int main(int argc, char** argv) {
  bool remove = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "/?") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "/d") == 0 || std::strcmp(argv[i], "/D") == 0) {
      remove = true;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: tarvik [/d] HANDOFF-FILE\n");
    return 2;
  }
  HandoffFields fields;
  bool read = ReadHandoff(path, &fields);
  // The file holds the login in the clear: it goes as soon as it is read.
  if (remove) platform::RemoveFile(path);
  if (!read) return 3;

  char error[kSendErrorSize] = {0};
  int sent;
  // Linked in whole, the program starts the socket engine itself, as the
  // library does when it is loaded.
  net::LibraryAttach(nullptr);
  {
    VSocket socket;
    sent = RunSendRequest(fields.server.c_str(), fields.to.c_str(), fields.from.c_str(), OrNull(fields.subject),
                          OrNull(fields.body), OrNull(fields.attachments), error, &socket);
    if (sent == 1) {
      char quit[] = "QUIT\r\n";
      socket.WriteString(quit, static_cast<int>(sizeof quit - 1));
    }
  }
  net::LibraryDetach();

  // The sender without its login, which stays out of the log.
  std::string sender = fields.from.substr(0, fields.from.find('\t'));
  std::string line = sent == 1 ? "end   " + fields.server + " " + fields.subject + " " + sender
                               : "failed " + std::string(error) + " " + fields.server + " " + fields.subject +
                                     " " + sender;
  if (line.size() > 1023) line.resize(1023);
  std::string log = fields.logFile;
  AppendSharedLog(&log[0], line.c_str());
  return sent == 1 ? 0 : 1;
}
