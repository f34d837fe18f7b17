// Mailbox names in IMAP's modified UTF-7 (RFC 3501, section 5.1.3) and
// back: printable ASCII stands for itself ('&' as "&-"), every other run of
// characters is '&', the modified Base64 of its UTF-16 (',' for '/', no
// padding) and '-'.
#pragma once

#include <string>

std::string Utf16ToMailboxName(const std::u16string& text);
// False when name is not valid modified UTF-7 (the name is then used as
// it stands).
bool MailboxNameToUtf16(const std::string& name, std::u16string* text);

// Host text and back, through UTF-16.
std::string HostToMailboxName(const std::string& host);
std::string MailboxNameToHost(const std::string& name);
