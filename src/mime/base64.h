// Base64 for MIME (RFC 2045): the one-line encoder, the file-slice encoder
// the composer uses for attachments, and the streaming decoder that keeps an
// unfinished group from one call to the next.
#pragma once

#include "platform/platform.h"

// 0 to 63 for an alphabet character, -1 for '=', -2 for anything else.
int Base64Value(int c);

class Base64Encoder {
 public:
  Base64Encoder();
  virtual ~Base64Encoder();

  // Encodes len bytes into one NUL-terminated line without line breaks.
  // out needs 4 * ceil(len / 3) + 1 bytes; with fewer, returns 3 and leaves
  // out alone. Otherwise zeroes all outSize bytes, writes the text and
  // returns 0, or 2 when len is 0 (out is then empty).
  static int Encode(int len, const void* bytes, char* out, int outSize);

  // Opens path for reading (others may write) when it exists: 0 opened, 1
  // failed and no file is held.
  int OpenFile(const char* path);
  // Reads up to n bytes (at most 256) from the open file and encodes them
  // like Encode into out (4 * ceil(n / 3) + 1 bytes). 0 a slice was encoded;
  // at the end of the file (or a read error) out becomes empty, the file is
  // closed and forgotten and the result is 2. (1, closing failed, does not
  // occur: the platform layer's close reports nothing.)
  int ReadEncoded(char* out, int n);

 private:
  platform::FileHandle file_;
};

class Base64Decoder {
 public:
  Base64Decoder();
  virtual ~Base64Decoder();

  // Decodes count characters into out and NUL-terminates it. Bytes outside
  // the alphabet are skipped; the characters of an unfinished group wait
  // for the next call. A group with '=' ends the call (the rest of this
  // call's input is not read). Returns the bytes written, or -1 when out
  // filled up (the decoded bytes and their NUL must fit in outSize bytes).
  // A group starting with '=' or with '=' second is malformed: it yields
  // nothing and ends the call like any padded group.
  int Decode(const char* in, int count, char* out, int outSize);

  // No characters of an unfinished group are waiting.
  bool Idle() const { return pendingCount_ == 0; }

  // Decodes whole groups of four alphabet characters from the start of in
  // (count characters) while they last, into out (room bytes; nothing
  // beyond room is touched, no NUL is added). Returns the characters used,
  // a multiple of 4, of which 3/4 is the bytes written: what Decode of an
  // idle decoder writes for them.
  static int DecodeGroups(const char* in, int count, char* out, int room);

 private:
  platform::FileHandle file_;
  char pending_[4];
  int pendingCount_;
};
