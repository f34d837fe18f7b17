/*
 * Builds mail messages as text from a small random generator seeded by the message's index, so
 * each message can be made without the ones before it. A large message draws its shape first, then
 * its header, then a body that has to agree with the content type the header named. The helpers
 * share one Random by reference, so adding, dropping or moving a draw changes what is drawn after
 * it, and with it the files a benchmark works on.
 */
#include "mail_generator.h"

#include <cstdio>

namespace {

// A xorshift generator on 32 bits. It must not be seeded with zero, since shifts and exclusive-ors
// of zero give zero again.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n - 1; n must not be zero.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// The sizes of these five tables are written out as numbers in the Below calls that pick from
// them, so a new entry is not used until its number is raised too.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kZones[] = {"+0900", "+0000", "-0500", "-0800", "+0100", "+0530", "GMT", "-0000"};
const char* const kNames[] = {"=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?=", "Suzuki Ichiro",
                              "=?UTF-8?B?5L2Q6Jek?=", "\"Tanaka, Hanako\"", "support"};
const char* const kSubjects[] = {"=?ISO-2022-JP?B?GyRCMnE1RDtxTkEbKEI=?=", "Re: weekly report",
                                 "=?EUC-JP?B?pKKktaTDpMY=?=", "[ml:1234] build failed on main",
                                 "Fwd: =?ISO-2022-JP?B?GyRCJSIlNSVDJUYbKEI=?= invoice"};

std::string Hex(Random& r, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < n; ++i) s += digits[r.Below(16)];
  return s;
}

std::string Base64Line(Random& r, int n) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (int i = 0; i < n; ++i) s += alphabet[r.Below(64)];
  return s;
}

std::string Date(Random& r) {
  char text[64];
  // Days stop at 28 so that the date exists in every month. The weekday is drawn by itself and
  // need not fit the date.
  std::snprintf(text, sizeof text, "%s, %u %s %u %02u:%02u:%02u %s", kDays[r.Below(7)], 1 + r.Below(28),
                kMonths[r.Below(12)], 2019 + r.Below(8), r.Below(24), r.Below(60), r.Below(60), kZones[r.Below(8)]);
  return text;
}

std::string Received(Random& r, int hop) {
  char text[512];
  // The strings from Hex and Date are temporaries that live until snprintf returns, which keeps
  // their c_str() pointers valid.
  std::snprintf(text, sizeof text,
                "Received: from mx%u.example%u.net (mx%u.example%u.net [192.0.2.%u])\r\n"
                "\tby relay%d.example.org (Postfix) with ESMTPS id %s\r\n"
                "\tfor <user@example.org>; %s\r\n",
                r.Below(9), hop, r.Below(9), hop, r.Below(250), hop, Hex(r, 12).c_str(), Date(r).c_str());
  return text;
}

// Folded Base64 of a signature header, about size bytes.
std::string Signed(Random& r, const std::string& head, int size) {
  std::string s = head;
  // The tab after each line break marks a folded line of the same header. A size of 300 gives four
  // lines, at n = 0, 76, 152 and 228.
  for (int n = 0; n < size; n += 76) s += "\r\n\t" + Base64Line(r, 72);
  return s + "\r\n";
}

std::string Header(Random& r, uint32_t index, const std::string& boundary) {
  std::string h;
  // Trace and authentication headers make up most of a header today.
  for (int hop = 0, hops = 3 + static_cast<int>(r.Below(5)); hop < hops; ++hop) h += Received(r, hop);
  h += "Return-Path: <bounce-" + Hex(r, 16) + "@lists.example.net>\r\n";
  h += Signed(r, "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=sel1;\r\n"
                 "\th=from:to:subject:date:message-id; bh=" + Base64Line(r, 44) + ";\r\n\tb=", 300 + r.Below(300));
  h += Signed(r, "ARC-Seal: i=1; a=rsa-sha256; t=1700000000; cv=none; d=example.net; s=arc;\r\n\tb=", 300 + r.Below(200));
  h += "Authentication-Results: relay.example.org; dkim=pass header.d=example.net;\r\n"
       "\tspf=pass smtp.mailfrom=lists.example.net; dmarc=pass\r\n";
  h += "From: " + std::string(kNames[r.Below(5)]) + " <sender" + std::to_string(r.Below(500)) + "@example.net>\r\n";
  h += "To: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <user@example.org>\r\n";
  if (r.Below(2) != 0) h += "Cc: team@example.org, Someone Else <else@example.org>\r\n";
  h += "Subject: " + std::string(kSubjects[r.Below(5)]) + " #" + std::to_string(index) + "\r\n";
  h += "Date: " + Date(r) + "\r\n";
  h += "Message-ID: <" + Hex(r, 24) + "@mail.example.net>\r\n";
  h += "List-Unsubscribe: <mailto:unsubscribe-" + Hex(r, 20) + "@lists.example.net>\r\n";
  h += "X-Mailer: Generator 4.2\r\nMIME-Version: 1.0\r\n";
  // An empty boundary means a plain message, the same test of shape that GenerateMail applies to
  // the body.
  h += boundary.empty() ? "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n"
                        : "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  // The blank line closes the header, so a body can be appended directly.
  return h + "\r\n";
}

std::string TextLines(Random& r, int bytes) {
  std::string s;
  while (static_cast<int>(s.size()) < bytes) {
    // The Japanese line switches back to ASCII before its line break, so the next line starts in
    // ASCII. Whole lines are added, so the text may run over: for 100 bytes, two of the 60-byte
    // English lines give 120.
    s += r.Below(3) == 0 ? "\x1b$B$3$l$OK\\J8$G$9!#\x1b(B\r\n" : "The quarterly numbers are attached; see the summary below.\r\n";
  }
  return s;
}

}  // namespace

std::string GenerateMail(uint32_t index, int bodyScale) {
  // The product wraps at 32 bits, and as the multiplier is odd, different indexes get different
  // seeds. Adding 1 keeps index 0 off the zero state.
  Random r{index * 2654435761u + 1};
  bool multipart = r.Below(3) == 0;
  // No body line made here starts with two hyphens, so none can be taken for the boundary.
  std::string boundary = multipart ? "=_" + Hex(r, 20) : "";
  std::string mail = Header(r, index, boundary);
  int textBytes = (500 + static_cast<int>(r.Below(6000))) * bodyScale;
  if (!multipart) return mail + TextLines(r, textBytes);
  mail += "--" + boundary + "\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + TextLines(r, textBytes);
  mail += "--" + boundary + "\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n";
  // Each line is 76 characters and a line break, 78 bytes, so size is in bytes of output, rounded
  // up to whole lines: 4000 gives 52 lines, or 4056 bytes.
  for (int n = 0, size = (4000 + static_cast<int>(r.Below(30000))) * bodyScale; n < size; n += 78) {
    mail += Base64Line(r, 76) + "\r\n";
  }
  return mail + "--" + boundary + "--\r\n";
}

std::string GenerateSmallMail(uint32_t index) {
  // The different offset gives a small message another seed than the large one of the same index.
  Random r{index * 2654435761u + 7};
  std::string mail = "From: " + std::string(kNames[r.Below(5)]) + " <sender" + std::to_string(r.Below(500)) +
                     "@example.net>\r\nTo: user@example.org\r\nSubject: " + kSubjects[r.Below(5)] + " #" +
                     std::to_string(index) + "\r\nDate: " + Date(r) + "\r\nMessage-ID: <" + Hex(r, 16) +
                     "@example.net>\r\n\r\n";
  return mail + TextLines(r, 100 + static_cast<int>(r.Below(400)));
}
