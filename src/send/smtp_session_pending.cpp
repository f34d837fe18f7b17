// Until the socket engine is in: the session refuses every job.
#include "send/errors.h"
#include "send/smtp_session.h"

int RunSmtpSession(const char* server, const char* const* entries, int entryCount,
                   const int* kinds, const char* from, const char* subject, const char* text,
                   const char* messageFile, int flags, const char* login, char* error,
                   VSocket* socket) {
  SetSendError(error, "SMTP session not available yet");
  return 0;
}
