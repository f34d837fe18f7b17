#include "receive/rcv_mail.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "receive/imap_entry.h"
#include "receive/pop3_entry.h"
#include "receive/pop3_link.h"

namespace {

// A user text this long leaves no room for the callback number.
constexpr size_t kMaxUserWithCallback = 99;

// The user text with the callback number behind a TAB, as the entry points
// take it; empty (refused as a NAME field) when too long for it.
std::string WithCallback(com::BSTR* user, CallbackNumber* callback) {
  std::string userText = BstrBytes(user);
  const CallbackNumber number = callback != nullptr ? *callback : 0;
  if (number == 0) return userText;
  return userText.size() <= kMaxUserWithCallback ? userText + "\t" + std::to_string(static_cast<long long>(number))
                                                 : std::string();
}

// mailbox null: POP3; otherwise IMAP with that mailbox.
com::VARIANT Receive(com::BSTR* server, const std::string& user, com::BSTR* password, com::BSTR* command,
                     com::BSTR* folder, com::BSTR* mailbox = nullptr) {
  // Working copies: the entry points cut the user text, and the host's
  // strings stay as they were.
  std::string userText = user, passwordText = BstrBytes(password), commandText = BstrBytes(command);
  // A null BSTR is an absent argument, as a null pointer is for the entry
  // points.
  const char* serverText = server != nullptr && *server != nullptr ? BstrBytes(server) : nullptr;
  const char* folderText = folder != nullptr && *folder != nullptr ? BstrBytes(folder) : nullptr;
  StringArray array;
  array.count = 0;
  char error[kPop3ErrorSize];
  error[0] = '\0';
  int count = mailbox == nullptr
                  ? VPOP3(serverText, &userText[0], &passwordText[0], &commandText[0], folderText,
                          reinterpret_cast<int*>(&array), error)
                  : VIMAP(serverText, &userText[0], &passwordText[0], BstrBytes(mailbox), &commandText[0],
                          folderText, reinterpret_cast<int*>(&array), error);
  if (count <= 0) return MakeTextResult(error);
  com::VARIANT result = MakeStringArrayResult(count, array.items);
  VFreeArray(reinterpret_cast<int*>(&array));
  return result;
}

}  // namespace

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL RcvMail(com::BSTR* server, com::BSTR* user, com::BSTR* password,
                                                        com::BSTR* command, com::BSTR* folder) {
  return Receive(server, BstrBytes(user), password, command, folder);
}

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL RcvMail2(com::BSTR* server, com::BSTR* user, com::BSTR* password,
                                                         com::BSTR* command, com::BSTR* folder,
                                                         CallbackNumber* callback) {
  return Receive(server, WithCallback(user, callback), password, command, folder);
}

extern "C" VEXOR_API com::VARIANT VEXOR_STDCALL RcvImap(com::BSTR* server, com::BSTR* user, com::BSTR* password,
                                                        com::BSTR* mailbox, com::BSTR* command, com::BSTR* folder,
                                                        CallbackNumber* callback) {
  // A missing mailbox argument means INBOX, as an empty one does.
  com::BSTR none = nullptr;
  return Receive(server, WithCallback(user, callback), password, command, folder, mailbox != nullptr ? mailbox : &none);
}
