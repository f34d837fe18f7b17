/*
 * Picks an attachment's content type by comparing the end of its name with a fixed table of
 * extensions. The lookup keeps no state and returns constant texts, which callers must not free or
 * change.
 */
#include "mime/content_types.h"

#include <cstring>

namespace {

// Extensions are written in lower case with their dot, because only the name's side is folded
// before comparing.
struct Entry {
  const char* extension;
  const char* type;
};

// Tried in this order; none of the extensions ends another, so the first
// match is the only one.
const Entry kTypes[] = {
    {".txt", "text/plain"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".zip", "application/x-zip-compressed"},
    {".doc", "application/msword"},
    {".xls", "application/vnd.ms-excel"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".exe", "application/x-msdownload"},
    {".dll", "application/x-msdownload"},
    {".eml", "message/rfc822"},
    {".mht", "message/rfc822"},
    {".mhtml", "message/rfc822"},
    {".nws", "message/rfc822"},
    {".fdf", "application/vnd.fdf"},
    {".pdf", "application/pdf"},
    {".rmi", "audio/mid"},
    {".qt", "video/quicktime"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".tiff", "image/tiff"},
    {".wav", "audio/wav"},
    {".mp1", "audio/wav"},
    {".mp2", "audio/wav"},
    {".mp3", "audio/wav"},
    {".als", "Audio/X-Alpha5"},
};

// Bytes of 0x80 and above pass unchanged, whatever the locale.
int LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool EndsWithIgnoringCase(const char* name, size_t length, const char* extension) {
  size_t n = std::strlen(extension);
  // Without this test, length - n would wrap around for a name shorter than the extension.
  if (length < n) return false;
  const unsigned char* tail = reinterpret_cast<const unsigned char*>(name + length - n);
  for (size_t k = 0; k < n; ++k) {
    // For "A.HTML" the tail is the last 5 bytes, ".HTML", which folds to ".html".
    if (LowerAscii(tail[k]) != static_cast<unsigned char>(extension[k])) return false;
  }
  return true;
}

}  // namespace

// A null name gets the fallback type too.
const char* ContentTypeForName(const char* name) {
  if (name != nullptr) {
    size_t length = std::strlen(name);
    for (const Entry& entry : kTypes) {
      if (EndsWithIgnoringCase(name, length, entry.extension)) return entry.type;
    }
  }
  return "application/octet-stream";
}
