// The one path every send entry point takes: check the caller's fields,
// expand the TO field into recipient entries and options, compose the
// message, write the activity log and run the SMTP session.
#pragma once

class VSocket;

// Room every caller gives the error text: at most 80 characters and a NUL.
constexpr int kSendErrorSize = 81;

// Sends one message on socket (which may already be connected, for batch
// sending). Returns 1 when the server took the message, 0 otherwise with
// the reason in error (at least kSendErrorSize bytes). A null error buffer
// returns 0 at once and does nothing else. subject, body and attachments
// may be null. Every temporary file made on the way is deleted before it
// returns; the connection is left open (the caller sends "QUIT\r\n").
int RunSendRequest(const char* server, const char* to, const char* from, const char* subject,
                   const char* body, const char* attachments, char* error, VSocket* socket);
