/*
 * Turns a server text into a connected socket in fixed steps: length check, split, TLS field
 * check, connect, TLS request; a check or connect that fails sets the error text and returns
 * false.
 */
#include "receive/server_connect.h"

#include <cstdio>
#include <string>

#include "net/tls.h"
#include "net/vsocket.h"
#include "receive/receive_report.h"

bool ConnectToServer(VSocket& socket, ReceiveReport& report, const char* server, int defaultPort,
                     ServerAddress* address) {
  // A text that does not fit is refused, never cut: a cut could drop its TLS field.
  if (!ServerTextFits(server)) {
    report.Fail("Invalid Server field");
    return false;
  }
  std::string text(server);
  if (!SplitServerAddress(&text[0], defaultPort, address)) {
    report.Fail("Invalid port number");
    return false;
  }
  if (!address->tlsFieldValid) {
    report.Fail("Invalid TLS field");
    return false;
  }
  int code = socket.Connect(&address->host[0], address->port, address->timeoutSeconds);
  if (code != 0) {
    std::snprintf(report.error, kPop3ErrorSize, "Cant connect Server %ld", static_cast<long>(code));
    return false;
  }
  // Asked for only once connected: kImplicit becomes kTls, any other mode but kNone becomes
  // kStartTls.
  if (address->tls != TlsMode::kNone) {
    net::NeedTls(socket, address->tls == TlsMode::kImplicit ? net::TlsWord::kTls : net::TlsWord::kStartTls);
  }
  return true;
}
