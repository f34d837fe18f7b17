#include "read/base64_body.h"

#include <algorithm>
#include <cstring>

// Where the decoder's calls begin and end matters only for a group with
// '=' (it ends the rest of its call) and a NUL (it ends its piece). A line
// of whole groups with its CR LF has neither, and it is one piece when the
// CR LF comes within cap: decoded straight, without a search for its end.
bool Base64Body::DecodeGroupLine(char* out, int room, int* written) {
  if (!decoder_->Idle()) return false;
  const unsigned char* data = part_->view.data;
  const int64_t at = part_->cursor;
  const int64_t limit = std::min<int64_t>(part_->end, at + cap_ - 1);
  const int used =
      Base64Decoder::DecodeGroups(reinterpret_cast<const char*>(data + at), static_cast<int>(limit - at), out, room);
  const int64_t stop = at + used;
  if (stop + 2 > limit || data[stop] != '\r' || data[stop + 1] != '\n') return false;
  *written = used / 4 * 3;
  part_->cursor = static_cast<int32_t>(stop + 2);
  return true;
}

void Base64Body::DecodePiece(char* out, int room, int* written) {
  int32_t n = 0;
  const unsigned char* piece = part_->NextPiece(cap_, &n);
  *written = 0;
  if (piece == nullptr) {
    part_->cursor = part_->end;
    return;
  }
  const void* nul = std::memchr(piece, '\0', static_cast<size_t>(n));
  const int length = nul != nullptr ? static_cast<int>(static_cast<const unsigned char*>(nul) - piece) : n;
  const int count = decoder_->Decode(reinterpret_cast<const char*>(piece), length, out, room);
  if (count > 0) *written = count;
}

int Base64Body::Fill(char* out, int room) {
  int used = 0;
  while (room - used > cap_ && part_->cursor < part_->end) {
    int written = 0;
    if (!DecodeGroupLine(out + used, room - used, &written)) DecodePiece(out + used, room - used, &written);
    used += written;
  }
  part_->view.Passed(part_->cursor);
  return used;
}
