// What an SMTP server announced in its EHLO reply, and where that is kept
// between the messages sent over one connection.
#pragma once

#include <cstdint>
#include <string>

class VSocket;

struct SmtpExtensions {
  bool startTls = false;
  bool smtpUtf8 = false;
  bool pipelining = false;  // RFC 2920
  bool size = false;        // RFC 1870: MAIL FROM may declare the size
  std::string auth;         // the AUTH mechanisms, upper case, each behind a blank

  // Takes in one line of an EHLO reply ("250-AUTH PLAIN LOGIN").
  void Note(const char* line);
  bool OffersAuth(const char* mechanism) const;
};

// A batch sends its later messages on the connection that its first one
// greeted: the extensions stay beside the socket (whose layout is fixed),
// known for as long as that connection lasts.
void RememberExtensions(const VSocket& socket, const SmtpExtensions& extensions);
// What the socket's present connection announced; none when unknown (a
// connection this library did not greet).
SmtpExtensions RememberedExtensions(const VSocket& socket);
void ForgetExtensions(const VSocket& socket);
