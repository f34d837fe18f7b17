// SendMailEx: the message goes to the background sender through a hand-off
// file instead of over a connection of this call.
#include <cstdio>
#include <cstring>

#include "foundation/com_values.h"
#include "foundation/vcstr.h"
#include "platform/detached.h"
#include "platform/host_text.h"
#include "platform/platform.h"
#include "send/handoff.h"
#include "send/send_entry.h"
#include "send/send_mail_ex.h"

namespace {

bool HasLineFeed(const char* text) { return text != nullptr && std::strchr(text, '\n') != nullptr; }

}  // namespace

const char* HandOffMessage(const char* senderFolder, const char* logFile, const char* server,
                           const char* to, const char* from, const char* subject, const char* body,
                           const char* attachments) {
  if (logFile == nullptr || *logFile == '\0') return "Logfile name invalid";
  if (server == nullptr || *server == '\0') return "Server name invalid";
  if (to == nullptr || host::FindChar(to, '@') == nullptr) return "To field invalid";
  if (from == nullptr || *from == '\0') return "From field invalid";
  // The hand-off file ends each field with a LF: one inside a field would
  // shift the ones after it, and a subject could name files to attach.
  if (HasLineFeed(logFile)) return "Logfile name invalid";
  if (HasLineFeed(server)) return "Server name invalid";
  if (HasLineFeed(to)) return "To field invalid";
  if (HasLineFeed(from)) return "From field invalid";
  if (HasLineFeed(subject)) return "Subject field invalid";
  if (HasLineFeed(attachments)) return "Attachment field invalid";
  // The sender is looked for before the file is written, so a missing one
  // leaves nothing behind that carries the login.
  char program[1024];
  if (!FindBackgroundSender(senderFolder, program, sizeof program)) return BackgroundSenderCannotStart();
  VCStr content;
  BuildHandoff(logFile, server, to, from, subject, attachments, body, content);
  char path[512];
  if (const char* failure = WriteHandoffFile(content, path, sizeof path)) return failure;
  const char* args[] = {"/d", path, nullptr};
  if (!platform::StartDetached(program, args)) {
    platform::RemoveFile(path);
    return BackgroundSenderCannotStart();
  }
  return "";
}

extern "C" VEXOR_API com::BSTR VEXOR_STDCALL SendMailEx(com::BSTR* logFile, com::BSTR* server, com::BSTR* to,
                                                        com::BSTR* from, com::BSTR* subject, com::BSTR* body,
                                                        com::BSTR* attachments) {
  const char* toText = to != nullptr && *to != nullptr ? BstrBytes(to) : nullptr;
  return AnsiToByteBstr(HandOffMessage(nullptr, BstrBytes(logFile), BstrBytes(server), toText, BstrBytes(from),
                                       BstrBytes(subject), BstrBytes(body), BstrBytes(attachments)));
}
