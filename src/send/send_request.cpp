#include "send/send_request.h"

#include <cstring>

int RunSendRequest(const char* server, const char* to, const char* from, const char* subject,
                   const char* body, const char* attachments, char* error, VSocket* socket) {
  if (error == nullptr) return 0;
  std::strcpy(error, "sending not available yet");
  return 0;
}
