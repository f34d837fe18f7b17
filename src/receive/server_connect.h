// The first steps of every receive conversation (POP3, IMAP): the server
// text checked and split, the connection made, and TLS asked for as the
// text says, so that nothing but the upgrade goes out in the clear.
#pragma once

#include "net/server_address.h"

class VSocket;
struct ReceiveReport;

// Connects socket to the server that server (host[:port[:timeout[:tls|
// starttls]]]) names, defaultPort when it names none. False, with the
// error reported, when the text is too long or malformed or the connection
// fails. The TLS handshake itself is the caller's.
bool ConnectToServer(VSocket& socket, ReceiveReport& report, const char* server, int defaultPort,
                     ServerAddress* address);
