// TLS on an engine socket. The session lives in a table keyed by the
// socket, beside the VSocket rather than in it: the object's layout is
// fixed by the hosts that allocate it. The transport (net/transport.h)
// routes a socket's bytes through its session.
#pragma once

#include <string>

#include "platform/net.h"
#include "platform/tls.h"

class VSocket;

namespace net {

// The socket's session, or null when its bytes go out as they are.
platform::TlsSession* TlsFor(platform::SocketHandle sock);

// Shakes hands over the connected socket, within the socket's time-out and
// pumping messages as every engine wait does; host is the name the
// certificate must carry. True when the session is up; otherwise the
// socket stays plain and error holds the reason.
bool StartTls(VSocket& socket, const char* host, std::string* error);
// The same on an FTP data connection of the socket's session, offering
// the control connection's TLS session again (servers require it). Its
// events come to the socket's window as data messages; the wait ends after
// the socket's time-out without aborting the control connection.
bool StartDataTls(VSocket& control, platform::SocketHandle data, std::string* error);

// The TLS word a host text may end in (":tls" TLS from the first byte,
// ":starttls" the protocol's own upgrade), and the host without it.
enum class TlsWord { kNone, kTls, kStartTls };
TlsWord SplitTlsWord(const char* host, std::string* bare);
// What the object's connection asked for (":tls", ":starttls", or the
// TLS field of a server text); kept until the next Connect sets it again,
// across Close, so that a reconnection asks for the same.
void NeedTls(VSocket& socket, TlsWord word);
TlsWord TlsNeeded(const VSocket& socket);
// Whether a command may go out on the connection: always without a TLS
// need; with one only over its TLS session, or while the protocol's own
// upgrade lines (EHLO, STARTTLS, STLS, AUTH TLS) go out before it.
bool MayWriteCommand(const VSocket& socket);
// While one lives, the object's lines go out before its TLS session
// exists: the protocol's upgrade, and nothing else.
class UpgradeLines {
 public:
  explicit UpgradeLines(const VSocket& socket);
  ~UpgradeLines();
  UpgradeLines(const UpgradeLines&) = delete;
  UpgradeLines& operator=(const UpgradeLines&) = delete;

 private:
  platform::NetWindow window_;
};

// Sends the closing alert and drops the socket's session, if it has one.
void EndTls(platform::SocketHandle sock);

// Unexpected bytes already received after a go-ahead reply (STARTTLS, STLS,
// AUTH TLS): a peer sending them is injecting commands into what would be
// the encrypted session.
bool HasUnreadBytes(VSocket& socket);

}  // namespace net
