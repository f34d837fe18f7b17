#include "receive/rcv_mail.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/com_values.h"
#include "receive/pop3_entry.h"
#include "receive/pop3_link.h"

namespace {

// A user text this long leaves no room for the callback number.
constexpr size_t kMaxUserWithCallback = 99;

com::VARIANT Receive(com::BSTR* server, const std::string& user, com::BSTR* password, com::BSTR* command,
                     com::BSTR* folder) {
  // Working copies: VPOP3 cuts the user text, and the host's strings stay
  // as they were.
  std::string userText = user, passwordText = BstrBytes(password), commandText = BstrBytes(command);
  // A null BSTR is an absent argument, as a null pointer is for VPOP3.
  const char* serverText = server != nullptr && *server != nullptr ? BstrBytes(server) : nullptr;
  const char* folderText = folder != nullptr && *folder != nullptr ? BstrBytes(folder) : nullptr;
  StringArray array;
  array.count = 0;
  char error[kPop3ErrorSize];
  error[0] = '\0';
  int count = VPOP3(serverText, &userText[0], &passwordText[0], &commandText[0], folderText,
                    reinterpret_cast<int*>(&array), error);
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
  std::string userText = BstrBytes(user);
  const CallbackNumber number = callback != nullptr ? *callback : 0;
  if (number != 0) {
    userText = userText.size() <= kMaxUserWithCallback
                   ? userText + "\t" + std::to_string(static_cast<long long>(number))
                   : std::string();
  }
  return Receive(server, userText, password, command, folder);
}
