/*
 * Checks ExtendedParameter, which looks in one whole header field for a parameter in RFC 2231 form
 * and gives its value as Shift_JIS. A table of fields covers the accepted forms: a charset prefix,
 * numbered sections, and plain sections mixed with percent-encoded ones. A second list holds
 * fields that must be refused, each tried with both names used in mail.
 */
#include "read/rfc2231.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExtendedParameter, Forms) {
  struct Case {
    std::string field, name, out;
  };
  const Case cases[] = {
      {"Content-Disposition: attachment; filename*=utf-8''%E6%97%A5.txt", "filename", "\x93\xfa.txt"},
      {"Content-Disposition: attachment; filename*=UTF-8'ja'%E6%97%A5", "filename", "\x93\xfa"},
      // Continuations, extended and plain mixed, a character cut between two.
      {"Content-Type: application/pdf;\r\n\tname*0*=utf-8''%E6%97; name*1*=%A5; name*2=\".txt\"", "name",
       "\x93\xfa.txt"},
      {"Content-Type: a/b; name*1=\"b\"; name*0=\"a\"", "name", "ab"},  // joined by number
      {"Content-Type: a/b; name*=iso-2022-jp''%1B%24B%24%22%1B%28B", "name", "\x82\xa0"},
      {"Content-Type: a/b; name*=euc-jp''%A4%A2", "name", "\x82\xa0"},
      {"Content-Type: a/b; name*=utf-8''caf%C3%A9", "name", "caf?"},                // no Shift_JIS form
      {"Content-Type: a/b; name*=x-unknown''abc%41", "name", "abcA"},              // bytes as they are
      {"Content-Type: a/b; other=\"x;y\"; NAME*=utf-8''%41", "name", "A"},          // quotes and case
      {"Content-Type: a/b; name*0=\"plain\"", "name", "plain"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(ExtendedParameter(c.field.c_str(), c.name.c_str(), &out)) << c.field;
    EXPECT_EQ(out, c.out) << c.field;
  }
}

TEST(ExtendedParameter, OtherParametersAreNotIt) {
  const char* fields[] = {
      "Content-Disposition: attachment; filename=\"plain.txt\"",
      "Content-Disposition: attachment; filenamex*=utf-8''x",
      "Content-Type: a/b; name*x=\"y\"",
      "Content-Type: a/b",
  };
  for (const char* field : fields) {
    // A refusal must leave the caller's string alone, so out starts with a value that has to
    // survive. Ordinary name="..." is refused too, as are a longer name that merely begins with
    // "filename" and a section "x" that is no number.
    std::string out = "kept";
    EXPECT_FALSE(ExtendedParameter(field, "filename", &out)) << field;
    EXPECT_FALSE(ExtendedParameter(field, "name", &out)) << field;
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
