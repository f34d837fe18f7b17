// Saved mail files that look like what a POP3 mailbox holds today: long
// trace and signature headers (2 to 4 KiB), Japanese encoded words, dates in
// many zones, plain and multipart bodies with attachments.
#pragma once

#include <cstdint>
#include <string>

// The text of message number index; the same index gives the same text.
// bodyScale multiplies the body size (headers stay as they are).
std::string GenerateMail(uint32_t index, int bodyScale = 1);

// A short message of the kind a small mailbox or a test holds: a header
// under 300 bytes (sender, recipient, subject, date, message id) and a few
// lines of text.
std::string GenerateSmallMail(uint32_t index);
