// Whole-block Base64 steps with x86 vector instructions, used by the codec
// when the processor has them (checked at run time). They give exactly the
// bytes of the one-group-at-a-time rules; the callers handle everything
// else (edges, padding, non-alphabet bytes) the careful way.
#pragma once

#include <cstddef>

namespace base64_blocks {

// True when the vector steps can run here.
bool Available();

// Encodes 12 bytes into 16 characters per block while 16 bytes can be
// read; returns the bytes consumed (a multiple of 12).
size_t Encode(const unsigned char* in, size_t len, char* out);

// Decodes 16 alphabet characters into 12 bytes per block while 16
// characters can be read and 16 bytes written within room; of the first
// block holding anything else, the whole groups before it. Returns the
// characters consumed (a multiple of 4; 3/4 of it were written).
size_t Decode(const unsigned char* in, size_t count, unsigned char* out, size_t room);

}  // namespace base64_blocks
