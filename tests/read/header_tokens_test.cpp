/*
 * Runs literal header fields through the tokenizer and the field parsers and compares what comes
 * back with tables of expected values. Scan and Parse turn the pointer-based calls into plain
 * values that can be compared and printed. Failed parses are checked as closely as good ones,
 * because callers can see the parts stored before the failure. Strings handed back through char**
 * are released with free by whoever asked for them.
 */
#include "read/header_tokens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "read/param_list.h"

namespace {

using Tokens = std::vector<std::pair<TokenKind, std::string>>;

// Collects the tokens of text by passing each returned pointer back in as the next start. cap is
// the size of the token buffer, its terminating NUL included.
Tokens Scan(bool mimeMode, const std::string& text, int cap = 64) {
  Tokens tokens;
  std::vector<char> buf(static_cast<size_t>(cap));
  const char* p = text.c_str();
  // The bound ends the test even if the scanner stops advancing; the surplus tokens then fail the
  // comparison.
  for (int guard = 0; guard < 100; ++guard) {
    TokenKind kind;
    p = NextHeaderToken(mimeMode, p, buf.data(), cap, kind);
    // End is tested before the token is stored, so it never shows in a list, while Error is stored
    // with its partial text and then ends the scan.
    if (kind == TokenKind::End) break;
    tokens.emplace_back(kind, buf.data());
    if (kind == TokenKind::Error) break;
  }
  return tokens;
}

constexpr TokenKind A = TokenKind::Atom, T = TokenKind::Token, Q = TokenKind::QuotedString,
                    D = TokenKind::DomainLiteral, C = TokenKind::Comment, S = TokenKind::Special,
                    TS = TokenKind::TSpecial, CT = TokenKind::Control, E = TokenKind::Error;

// The flag decides which characters split a token: "1.0" is three tokens without it and one with
// it, whereas "a/b=c" stays whole without it and "a/b;c=d" falls apart with it. Enclosed tokens
// lose their outer delimiters and the backslashes of escapes, but nested parentheses stay in a
// comment.
TEST(NextHeaderToken, BothModes) {
  struct Case {
    bool mime;
    std::string text;
    Tokens want;
  } cases[] = {
      {false, " 1.0", {{A, "1"}, {S, "."}, {A, "0"}}},
      {true, "1.0", {{T, "1.0"}}},
      {true, "7bit x-uuencode file.txt", {{T, "7bit"}, {T, "x-uuencode"}, {T, "file.txt"}}},
      {true, "a/b;c=d", {{T, "a"}, {TS, "/"}, {T, "b"}, {TS, ";"}, {T, "c"}, {TS, "="}, {T, "d"}}},
      {false, "a/b=c", {{A, "a/b=c"}}},
      {false, "(a (b) c)", {{C, "a (b) c"}}},
      {true, "\"a\\\"b\"", {{Q, "a\"b"}}},
      {false, "[1.2\\]3]", {{D, "1.2]3"}}},
      {false, "[1[2]", {{E, "1"}}},
      {true, "\"open", {{E, "open"}}},
      {true, "(open (nested)", {{E, "open (nested)"}}},
      {true, "x\x1by", {{T, "x"}, {CT, "\x1b"}, {T, "y"}}},
      // A tab ends a token, and is then skipped as a blank.
      {true, "\tab\tc", {{T, "ab"}, {T, "c"}}},
      {true, "\x82\xa0/\x93\xfa", {{T, "\x82\xa0"}, {TS, "/"}, {T, "\x93\xfa"}}},
      {false, "a@b.c <x>", {{A, "a"}, {S, "@"}, {A, "b"}, {S, "."}, {A, "c"}, {S, "<"}, {A, "x"}, {S, ">"}}},
      {true, "   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.mime, c.text), c.want) << c.text;
}

TEST(NextHeaderToken, SmallBufferCutsTokensAndFailsEnclosed) {
  // A size of 4 holds three characters and the NUL. A plain token goes on in the next call, giving
  // "abc" and "def"; a quoted one that does not fit is an Error holding "abc".
  EXPECT_EQ(Scan(true, "abcdef", 4), (Tokens{{T, "abc"}, {T, "def"}}));
  EXPECT_EQ(Scan(true, "\"abcdef\"", 4), (Tokens{{E, "abc"}}));
}

TEST(FieldNameIs, NameBeforeColon) {
  // Blanks may stand between the name and the colon, but not before the name; a missing colon or
  // an empty name never matches.
  EXPECT_TRUE(FieldNameIs("content-type : text/plain", "Content-Type"));
  EXPECT_TRUE(FieldNameIs("Content-Type:x", "Content-Type"));
  EXPECT_FALSE(FieldNameIs(" Content-Type: x", "Content-Type"));
  EXPECT_FALSE(FieldNameIs("Content-Types: x", "Content-Type"));
  EXPECT_FALSE(FieldNameIs("Content-Type x", "Content-Type"));
  EXPECT_FALSE(FieldNameIs(": x", ""));
}

TEST(ParseMimeVersion, OnlyOneDotZero) {
  // Comments may come before or after the version, and 1.05 is accepted as well.
  for (const char* good : {"MIME-Version: 1.0", "MIME-Version: 1.0 (produced by X)",
                           "MIME-Version: (c) 1.05"}) {
    EXPECT_TRUE(ParseMimeVersion(good)) << good;
  }
  // Besides other versions, a missing colon, a missing minor number and an unclosed comment are
  // refused.
  for (const char* bad : {"MIME-Version: 1.1", "MIME-Version: 2.0", "MIME-Version 1.0",
                          "MIME-Version: 1", "MIME-Version: (1.0"}) {
    EXPECT_FALSE(ParseMimeVersion(bad)) << bad;
  }
}

// A copy of everything one parse gave. Parameters are kept in a vector, so equality also covers
// their order and repeats.
struct ContentType {
  bool ok;
  std::string type, subtype;
  std::vector<std::pair<std::string, std::string>> params;
  bool operator==(const ContentType& o) const {
    return ok == o.ok && type == o.type && subtype == o.subtype && params == o.params;
  }
};

// Lets a failed EXPECT_EQ print the fields in readable form.
std::ostream& operator<<(std::ostream& out, const ContentType& c) {
  out << c.ok << " [" << c.type << "/" << c.subtype << "]";
  for (const auto& p : c.params) out << " " << p.first << "=" << p.second;
  return out;
}

ContentType Parse(const std::string& field) {
  // Both start as null, so a part the parser never stored reads as "" below and can still be
  // passed to free.
  char* type = nullptr;
  char* subtype = nullptr;
  MimeParamList params;
  ContentType c;
  c.ok = ParseContentType(field.c_str(), &type, &subtype, params);
  c.type = type ? type : "";
  c.subtype = subtype ? subtype : "";
  // The list keeps its own position between First and Next, and the names and values are copied
  // out before it is destroyed.
  for (void* p = params.First(); p != nullptr; p = params.Next()) {
    auto* pair = static_cast<MimeParam*>(p);
    c.params.emplace_back(pair->name, pair->value);
  }
  // Freed whatever the result, since a failed parse can leave them set, as "text/plain charset=x"
  // does.
  std::free(type);
  std::free(subtype);
  return c;
}

// A failure keeps what was read before it: the unclosed quote in b returns false, yet a=1 remains
// in the list. Letter case is preserved, and a repeated name gives two entries.
TEST(ParseContentType, PartialResultsStay) {
  struct Case {
    std::string value;
    ContentType want;
  } cases[] = {
      {"text/plain;", {true, "text", "plain", {}}},
      {"Text/Plain; Charset=\"ISO-2022-JP\" (JIS)", {true, "Text", "Plain", {{"Charset", "ISO-2022-JP"}}}},
      {"multipart/mixed; boundary=\"a b\"; x=1", {true, "multipart", "mixed", {{"boundary", "a b"}, {"x", "1"}}}},
      {"text/plain charset=x", {false, "text", "plain", {}}},
      // Unquoted values holding tspecials run to the ';' or the end.
      {"text/plain; name==?UTF-8?B?eA==?=", {true, "text", "plain", {{"name", "=?UTF-8?B?eA==?="}}}},
      {"application/pdf; name=Invoice_(3).pdf; x=1",
       {true, "application", "pdf", {{"name", "Invoice_(3).pdf"}, {"x", "1"}}}},
      {"multipart/mixed; boundary=----=_Part_1 ", {true, "multipart", "mixed", {{"boundary", "----=_Part_1"}}}},
      {"text/plain; charset=us-ascii (Plain text)", {true, "text", "plain", {{"charset", "us-ascii"}}}},
      {"text/plain; name=\"=?UTF-8?B?eA==?=\"", {true, "text", "plain", {{"name", "=?UTF-8?B?eA==?="}}}},
      {"text/plain; a=1; b=\"open", {false, "text", "plain", {{"a", "1"}}}},
      {"text/plain; a=1; a=2", {true, "text", "plain", {{"a", "1"}, {"a", "2"}}}},
      {"text", {false, "text", "", {}}},
      {"/plain", {false, "", "", {}}},
      {"text/plain; a=1 b", {true, "text", "plain", {{"a", "1 b"}}}},
      {"text/plain; a=\x1b$B", {true, "text", "plain", {{"a", "\x1b$B"}}}},
      {"(c) text (d) / (e) plain", {true, "text", "plain", {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse("Content-Type: " + c.value), c.want) << c.value;
  EXPECT_FALSE(Parse("Content-Type text/plain").ok);
}

TEST(ParseTransferEncoding, OneToken) {
  struct Case {
    const char* field;
    bool ok;
    const char* stored;
  } cases[] = {
      {"Content-Transfer-Encoding: base64", true, "base64"},
      {"Content-Transfer-Encoding: base64 x", false, "base64"},
      {"Content-Transfer-Encoding: (c) 7bit (d)", true, "7bit"},
      {"Content-Transfer-Encoding: ;", false, nullptr},
  };
  for (const Case& c : cases) {
    char* encoding = nullptr;
    EXPECT_EQ(ParseTransferEncoding(c.field, &encoding), c.ok) << c.field;
    // EXPECT_STREQ holds a null pointer equal only to another null, so the ";" case proves nothing
    // was stored, not that an empty string was.
    EXPECT_STREQ(encoding, c.stored) << c.field;
    std::free(encoding);
  }
}

// An unquoted name runs to the end of the field, "; size=5" included, and a quoted one stops at
// the next quote even when that is a byte inside an escape sequence. A blank before '=' gives an
// empty name.
TEST(DispositionFilename, PlainScan) {
  struct Case {
    const char* field;
    const char* name;
  } cases[] = {
      {"Content-Disposition: attachment; filename=\"a b.txt\"", "a b.txt"},
      {"Content-Disposition: attachment; filename=a.txt; size=5", "a.txt; size=5"},
      {"Content-Disposition: attachment; FILENAME=x", "x"},
      {"Content-Disposition: attachment; filename = x", ""},
      {"Content-Disposition: attachment; size=1; filename=\"\x1b$B$\"\x1b(B.txt\"", "\x1b$B$"},
      {"Content-Disposition: attachment; filename=\"\x1b$B%F\x1b(B.txt\"", "\x1b$B%F\x1b(B.txt"},
      {"Content-Disposition: inline", ""},
      // '=' as the second byte of a double-byte character is not taken.
      {"X: filename\x81=y; filename=z", "z"},
  };
  for (const Case& c : cases) {
    char out[kDispositionNameSize];
    DispositionFilename(c.field, out);
    EXPECT_STREQ(out, c.name) << c.field;
  }
  std::string longName = "Content-Disposition: attachment; filename=" + std::string(600, 'n');
  char out[kDispositionNameSize];
  DispositionFilename(longName.c_str(), out);
  // A name of 600 characters is cut to 511 and still ends with a NUL.
  EXPECT_EQ(std::string(out), std::string(511, 'n'));
}

// Both entries match the name looked up, so the answer "a" shows that the earliest added wins.
TEST(MimeParamList, FindsFirstIgnoringCase) {
  MimeParamList params;
  params.Add("Charset", "a");
  params.Add("charset", "b");
  EXPECT_STREQ(params.Find("CHARSET"), "a");
  EXPECT_EQ(params.Find("name"), nullptr);
}

}  // namespace
