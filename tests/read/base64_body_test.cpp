// A Base64 body decoded where it lies in the mapping gives the bytes of
// decoding each piece ReadLine hands out, up to a NUL in it.
#include "read/base64_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteWholeFile;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The body [0, end) of file (end < 0: all of it), read line by line.
std::string ByLines(const std::string& path, int32_t end, int cap) {
  MimePart part(nullptr, path.c_str(), 0, -1);
  EXPECT_TRUE(part.Map());
  part.end = end < 0 ? part.view.size : end;
  Base64Decoder decoder;
  std::string out;
  std::vector<char> line(static_cast<size_t>(cap) + 1), decoded(static_cast<size_t>(cap));
  for (int n = part.ReadFirstLine(line.data(), cap); n >= 0; n = part.ReadLine(line.data(), cap)) {
    int count = decoder.Decode(line.data(), static_cast<int>(std::strlen(line.data())), decoded.data(), cap);
    if (count > 0) out.append(decoded.data(), static_cast<size_t>(count));
  }
  return out;
}

// The same body through Base64Body, into blocks of room bytes.
std::string InPlace(const std::string& path, int32_t end, int cap, int room) {
  MimePart part(nullptr, path.c_str(), 0, -1);
  EXPECT_TRUE(part.Map());
  part.end = end < 0 ? part.view.size : end;
  part.cursor = 0;
  Base64Decoder decoder;
  Base64Body body(&part, &decoder, cap);
  std::string out;
  std::vector<char> block(static_cast<size_t>(room) + 1, '\x7f');
  for (int count; (count = body.Fill(block.data(), room)) > 0;) {
    EXPECT_LE(count, room);
    EXPECT_EQ(block[static_cast<size_t>(room)], '\x7f') << "wrote past the block";
    out.append(block.data(), static_cast<size_t>(count));
  }
  EXPECT_EQ(part.cursor, part.end);
  return out;
}

// A line of alphabet characters, starting at the offset given into a walk
// over the alphabet, so lines differ.
std::string Line(size_t length, size_t offset) {
  std::string line;
  for (size_t k = 0; k < length; ++k) line += kAlphabet[(k * 7 + offset) % 64];
  return line;
}

TEST(Base64Body, MatchesLineByLine) {
  const std::string line76 = Line(76, 1);
  struct Case {
    const char* name;
    std::string text;
    int32_t end;  // < 0: the whole file
  };
  const std::vector<Case> cases = {
      {"lines of whole groups", line76 + "\r\n" + line76 + "\r\n" + Line(40, 3) + "\r\n", -1},
      {"last line without its line end", line76 + "\r\n" + Line(20, 2), -1},
      {"lines of odd lengths carry a group over", Line(75, 1) + "\r\n" + Line(77, 2) + "\r\n" + Line(3, 4) + "\r\n" +
                                                      line76 + "\r\n" + Line(1, 5) + "\r\n",
       -1},
      {"a line end without CR inside a run", line76 + "\nQUJD\r\n" + line76 + "\r" + line76 + "\r\n", -1},
      {"padding ends the rest of its line only", "QUI=QUJD\r\nQUJDQQ==\r\n" + line76 + "\r\nQQ==\r\n", -1},
      {"malformed groups", "=QUJD\r\nQ=JDQUJD\r\n" + line76 + "\r\n", -1},
      {"a NUL ends its line", line76 + std::string("\0QUJD\r\n", 7) + line76 + "\r\n", -1},
      {"empty lines and blanks", "\r\n\r\n" + line76 + "\r\n \t\r\nQU JD\r\n\r\n", -1},
      {"junk between groups", "QUJD!!QUJD**\r\n" + line76 + "\r\n", -1},
      {"a line longer than a read", Line(2500, 6) + "\r\n" + line76 + "\r\n" + Line(998, 7) + "\r\n" +
                                        Line(997, 8) + "\r\n" + Line(996, 9) + "\r\n",
       -1},
      {"the part ends inside a line", line76 + "\r\n" + line76 + "\r\n" + line76 + "\r\n", 78 + 40},
      {"the part ends between CR and LF", line76 + "\r\n" + line76 + "\r\n", 78 + 77},
      {"the part ends after a line's CR LF", line76 + "\r\n" + line76 + "\r\n--b--\r\n", 78 * 2},
  };
  TempDir dir;
  const std::string path = dir.File("body.b64");
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteWholeFile(path, c.text));
    for (int cap : {1000, 80, 77, 13}) {
      const std::string want = ByLines(path, c.end, cap);
      for (int room : {cap + 1, cap + 17, 4096}) {
        EXPECT_EQ(InPlace(path, c.end, cap, room), want) << c.name << ", cap " << cap << ", room " << room;
      }
    }
  }
}

TEST(Base64Body, MatchesLineByLineOnAnyText) {
  std::mt19937 random(29);
  TempDir dir;
  const std::string path = dir.File("body.b64");
  for (int round = 0; round < 400; ++round) {
    // Lines of any length, mostly clean, with line ends of every kind,
    // padding, NULs and junk here and there; the first line ends with CR
    // LF, so the file is read as one with CR LF line ends.
    std::string text = "QUJD\r\n";
    const int lines = static_cast<int>(random() % 40);
    for (int l = 0; l < lines; ++l) {
      const size_t length = random() % 4 == 0 ? random() % 120 : 76;
      for (size_t k = 0; k < length; ++k) {
        const unsigned pick = random() % 400;
        text += pick == 0 ? '=' : pick == 1 ? '\0' : pick == 2 ? '\n' : pick == 3 ? '\r' : pick == 4 ? ' '
                                                                                                  : kAlphabet[random() % 64];
      }
      text += random() % 20 == 0 ? "\n" : "\r\n";
    }
    ASSERT_TRUE(WriteWholeFile(path, text));
    const int32_t end = random() % 3 == 0 ? static_cast<int32_t>(random() % text.size()) : -1;
    const int cap = random() % 2 == 0 ? 1000 : 13 + static_cast<int>(random() % 100);
    const int room = cap + 1 + static_cast<int>(random() % 300);
    ASSERT_EQ(InPlace(path, end, cap, room), ByLines(path, end, cap)) << round;
  }
}

}  // namespace
