/*
 * Converts mailbox names between host text and IMAP's encoded form, with UTF-16 as the middle
 * step. The host functions measure, convert and hand on; the UTF-16 functions pack 16-bit units
 * into six-bit digits and unpack them through a small bit buffer. Encoding takes any units, while
 * decoding is strict and may refuse, in which case MailboxNameToHost returns the name unchanged.
 */
#include "receive/mailbox_names.h"

#include <vector>

#include "platform/host_text.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

bool Direct(char16_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

std::string Utf16ToMailboxName(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u'&') {
      out += "&-";
      ++i;
      continue;
    }
    if (Direct(text[i])) {
      out += static_cast<char>(text[i++]);
      continue;
    }
    out += '&';
    unsigned bits = 0, count = 0;
    // U+00E9 gives the bytes 00 and E9, so the digits 0 and 14, then 36 from the last four bits
    // filled up with two zeros: "&AOk-". A literal '&' is Direct, so it ends the run and the outer
    // loop writes it.
    for (; i < text.size() && !Direct(text[i]); ++i) {
      for (int shift = 8; shift >= 0; shift -= 8) {
        bits = (bits << 8) | ((text[i] >> shift) & 0xFF);
        count += 8;
        while (count >= 6) {
          count -= 6;
          out += kAlphabet[(bits >> count) & 0x3F];
        }
      }
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
    out += '-';
  }
  return out;
}

bool MailboxNameToUtf16(const std::string& name, std::u16string* text) {
  text->clear();
  for (size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    if (c != '&') {
      *text += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    const size_t end = name.find('-', i + 1);
    if (end == std::string::npos) return false;
    if (end == i + 1) {
      *text += u'&';
      i = end + 1;
      continue;
    }
    unsigned bits = 0, count = 0;
    std::vector<unsigned char> bytes;
    // The digits of "AOk" hold 18 bits: the bytes 00 and E9, and two left-over bits that have to
    // be zero.
    for (size_t j = i + 1; j < end; ++j) {
      const int v = ValueOf(name[j]);
      if (v < 0) return false;
      bits = (bits << 6) | static_cast<unsigned>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        bytes.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
      }
    }
    // Left-over bits must be zero padding of a whole number of units.
    if (count >= 6 || bytes.size() % 2 != 0 || (bits & ((1u << count) - 1)) != 0) return false;
    // The high byte of each unit comes first, as the encoder wrote it.
    for (size_t k = 0; k < bytes.size(); k += 2) *text += static_cast<char16_t>((bytes[k] << 8) | bytes[k + 1]);
    i = end + 1;
  }
  return true;
}

std::string HostToMailboxName(const std::string& host) {
  if (host.empty()) return host;
  // The call without a buffer gives the length, the second one fills it.
  const int n = host::ToWide(host.c_str(), static_cast<int>(host.size()), nullptr, 0);
  std::u16string wide(static_cast<size_t>(n), u'\0');
  if (n > 0) host::ToWide(host.c_str(), static_cast<int>(host.size()), &wide[0], n);
  return Utf16ToMailboxName(wide);
}

std::string MailboxNameToHost(const std::string& name) {
  std::u16string wide;
  if (!MailboxNameToUtf16(name, &wide) || wide.empty()) return name;
  const int n = host::FromWide(wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  std::string host(static_cast<size_t>(n), '\0');
  if (n > 0) host::FromWide(wide.data(), static_cast<int>(wide.size()), &host[0], n);
  return host;
}
