// One SMTP conversation carrying one prepared message: connect (unless the
// socket is connected already), greet, log in, envelope, the generated
// header lines, the prepared text or file, the end of data.
#pragma once

class VSocket;

// Recipient kinds of the entries handed to RunSmtpSession.
enum RecipientKind {
  kRecipientTo = 1,
  kRecipientCc = 2,
  kRecipientBcc = 3,
  kRecipientReplyTo = 4,
  kRecipientLine = 5,    // a header line or an option (">#...")
  kRecipientToOnly = 6,  // shown in the To line, no RCPT TO
};

// Send flags; the session reads kSendBccFile, kSendTransfer, kSendSaveCopy
// and kSendUtf8.
enum SendFlag {
  kSendDropHeaders = 1,  // ">#d": header lines dropped from a transfer copy
  kSendBccFile = 2,      // ">#bcc ": RCPT TO for every address of the bcc file
  kSendTransfer = 4,     // ">#xfr ": the message file brings Date, From, Subject
  kSendTest = 8,         // ">#test ": read by nobody
  kSendSaveCopy = 16,    // ">#save ": write a copy of the data into the folder
  kSendUtf8 = 32,        // ">#utf8": UTF-8 mail; SMTPUTF8 for addresses beyond ASCII
};

// True when an envelope address is not ASCII: the sender's (from, an
// address item), a recipient's among entries (kinds parallel) or, with
// kSendBccFile in flags, a line of the ">#bcc " file.
bool EnvelopeBeyondAscii(const char* from, const char* const* entries, int count, const int* kinds, int flags);

// Runs the conversation. entries (entryCount of them, each may be null) and
// kinds are parallel. from and subject are the encoded header values
// (subject may be null); text is sent verbatim after the generated header
// lines and messageFile's content after it (either may be null). login is
// "user:password" optionally followed by TAB and "login" or "cram-md5", or
// null. Returns 1 when the server accepted the message, 0 with the reason
// in error (kSendErrorSize bytes). Never closes the connection.
int RunSmtpSession(const char* server, const char* const* entries, int entryCount,
                   const int* kinds, const char* from, const char* subject, const char* text,
                   const char* messageFile, int flags, const char* login, char* error,
                   VSocket* socket);
