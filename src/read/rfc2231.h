// RFC 2231 parameter values: name*=charset'language'percent-encoded text
// and the continuations name*0, name*1* ... of a header field, put
// together and turned into host text.
#pragma once

#include <string>

// Reads the parameters of field ("Name: value; a=b; ..."; quoted strings
// honoured) and, when name comes in RFC 2231 form (name* or name*N with or
// without a final '*'), stores its whole value as Shift_JIS in *out and
// returns true. Segments are joined in the order of their numbers;
// extended ones are percent-decoded, and the bytes are converted from the
// charset the first segment names ('?' for characters Shift_JIS lacks; an
// unknown charset leaves them as they are).
bool ExtendedParameter(const char* field, const char* name, std::string* out);
