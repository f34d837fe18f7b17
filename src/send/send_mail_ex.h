// The work of SendMailEx, with the folder the background sender is taken
// from open to tests.
#pragma once

// Checks the fields, writes the hand-off file and starts the background
// sender on it ("/d" and the file's path). senderFolder null means the
// library's own folder, then the search path. Returns "" once the sender
// started, else the error text; on failure no hand-off file is left.
const char* HandOffMessage(const char* senderFolder, const char* logFile, const char* server,
                           const char* to, const char* from, const char* subject, const char* body,
                           const char* attachments);
