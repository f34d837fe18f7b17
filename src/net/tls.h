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
// The connection asked for the protocol's upgrade (Connect's ":starttls"):
// noted until the socket closes.
void NoteStartTlsWanted(platform::SocketHandle sock);
bool StartTlsWanted(platform::SocketHandle sock);

// Sends the closing alert and drops the socket's session, if it has one.
void EndTls(platform::SocketHandle sock);

// Unexpected bytes already received after a go-ahead reply (STARTTLS, STLS,
// AUTH TLS): a peer sending them is injecting commands into what would be
// the encrypted session.
bool HasUnreadBytes(VSocket& socket);

}  // namespace net
