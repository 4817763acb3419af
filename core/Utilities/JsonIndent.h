#pragma once
// Compact JSON text laid out as the serialiser's dump(2) lays it out, copied
// rather than parsed and written again: a list of a year of sessions
// re-indents 7 MB of kept text.
#include <string_view>

#include "Utilities/TextBuffer.h"

namespace pylonix::json {

// Appends what dump(value, 2) gives of the value whose compact dump(value)
// is `compact`, as it stands `depth` levels into an enclosing value: the
// same text with the serialiser's line breaks and indentation.
// REQUIRES: `compact` is well-formed JSON with no white space between its
// tokens (what dump() writes; a kept text is checked where it is read).
void appendIndented(TextBuffer& out, std::string_view compact, int depth = 0);

}  // namespace pylonix::json
