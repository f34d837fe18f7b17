/*
 * Checks the mapping from file name to MIME type against one table of names, with
 * application/octet-stream expected where no listed type applies, as for the empty name.
 */
#include "mime/content_types.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentTypeForName, Table) {
  struct Case {
    const char* name;
    const char* type;
  };
  // Extensions match in either letter case ("x.Dll"), the dot is required (".qt" is video, "qt" is
  // not), and the inner ".txt" of "archive.txt.gz" does not count. In "\x95\x5c.txt" the trail
  // byte of a Shift_JIS pair equals a backslash, yet the extension must still be found.
  const Case cases[] = {
      {"a.txt", "text/plain"},
      {"page.html", "text/html"},
      {"page.HTM", "text/html"},
      {"photo.JPG", "image/jpeg"},
      {"photo.jpeg", "image/jpeg"},
      {"x.gif", "image/gif"},
      {"x.bmp", "image/bmp"},
      {"x.zip", "application/x-zip-compressed"},
      {"x.doc", "application/msword"},
      {"x.xls", "application/vnd.ms-excel"},
      {"x.ppt", "application/vnd.ms-powerpoint"},
      {"x.exe", "application/x-msdownload"},
      {"x.Dll", "application/x-msdownload"},
      {"mail.eml", "message/rfc822"},
      {"page.Mhtml", "message/rfc822"},
      {"page.mht", "message/rfc822"},
      {"news.nws", "message/rfc822"},
      {"x.fdf", "application/vnd.fdf"},
      {"x.pdf", "application/pdf"},
      {"x.rmi", "audio/mid"},
      {".qt", "video/quicktime"},
      {"x.mov", "video/quicktime"},
      {"x.avi", "video/x-msvideo"},
      {"x.tiff", "image/tiff"},
      {"x.tif", "application/octet-stream"},
      {"x.wav", "audio/wav"},
      {"x.mp1", "audio/wav"},
      {"x.mp2", "audio/wav"},
      {"x.mp3", "audio/wav"},
      {"x.als", "Audio/X-Alpha5"},
      {"noextension", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"qt", "application/octet-stream"},
      {"\x95\x5c.txt", "text/plain"},
      {"archive.txt.gz", "application/octet-stream"},
  };
  // Compares text, not pointers, and minds case, so "Audio/X-Alpha5" must match exactly; a
  // mismatch prints the name and the loop goes on.
  for (const Case& c : cases) EXPECT_STREQ(ContentTypeForName(c.name), c.type) << c.name;
}

}  // namespace
