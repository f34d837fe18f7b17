// The hand-off file between SendMailEx and the background sender: seven
// fields, the first six each ended by one LF, the body running to the end of
// the file. Bytes are host text as they stand, with no escaping.
#pragma once

#include <cstddef>
#include <string>

class VCStr;

struct HandoffFields {
  std::string logFile;
  std::string server;
  std::string to;
  std::string from;
  std::string subject;
  std::string attachments;
  std::string body;
};

// The file's content; null texts are empty.
void BuildHandoff(const char* logFile, const char* server, const char* to, const char* from,
                  const char* subject, const char* attachments, const char* body, VCStr& out);

// Reads a hand-off file. False when it cannot be read or has fewer than six
// line ends.
bool ReadHandoff(const char* path, HandoffFields* fields);

// Writes the content into a new file in the temporary folder, readable by
// its owner only; its name goes into path (at least 512 bytes). Returns
// null on success or the error text.
const char* WriteHandoffFile(VCStr& content, char* path, size_t pathSize);

// The background sender's file name on this target: "Tarvik.exe" on
// Windows, "tarvik" elsewhere.
const char* BackgroundSenderName();

// The error when the background sender cannot be started, with its name
// on this target: "TarviK.exe cannot start", "tarvik cannot start".
const char* BackgroundSenderCannotStart();

// Where the background sender is started from: the library's own folder,
// then (installed on POSIX) libexec/vexor/ relative to it, or, when it is
// in neither, a folder of the search path (never the current folder). With
// folder given, only that folder is looked at. False when the program was
// not found.
bool FindBackgroundSender(const char* folder, char* out, size_t size);
