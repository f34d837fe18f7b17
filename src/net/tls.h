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
// As StartTls, offering the TLS session of another socket again (the data
// connections of FTP, whose servers require it).
bool StartTlsResuming(VSocket& socket, const char* host, platform::SocketHandle earlier,
                      std::string* error);

// Sends the closing alert and drops the socket's session, if it has one.
void EndTls(platform::SocketHandle sock);

// Unexpected bytes already received after a go-ahead reply (STARTTLS, STLS,
// AUTH TLS): a peer sending them is injecting commands into what would be
// the encrypted session.
bool HasUnreadBytes(VSocket& socket);

}  // namespace net
