// The body of a Base64 part of a file with CR LF line ends, decoded where
// it lies in the mapping. The bytes are those of handing each piece that
// ReadLine gives to the decoder, up to a NUL in it, one call a piece.
#pragma once

#include "mime/base64.h"
#include "read/mime_tree.h"

class Base64Body {
 public:
  // part's cursor is at the first line of the body, and the part lies
  // within its mapping; pieces are those of ReadLine with cap.
  Base64Body(MimePart* part, Base64Decoder* decoder, int cap) : part_(part), decoder_(decoder), cap_(cap) {}

  // Decodes pieces into out (room bytes, more than cap) until no more than
  // cap bytes of room are left or the body ends: the bytes written, 0 only
  // at the end.
  int Fill(char* out, int room);

 private:
  // The piece at the cursor, when it is whole groups of alphabet
  // characters and the CR LF that ends it, decoded into out; false (and
  // nothing moved) when it is anything else.
  bool DecodeGroupLine(char* out, int room, int* written);
  // Any piece, the careful way.
  void DecodePiece(char* out, int room, int* written);

  MimePart* part_;
  Base64Decoder* decoder_;
  const int cap_;
};
