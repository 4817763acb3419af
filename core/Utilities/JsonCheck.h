#pragma once
// A check of compact JSON text that builds nothing: for text kept by the
// store and copied out as it is, which must be JSON before it is handed out
// but is read for a member or two at most.
#include <span>
#include <string_view>

namespace pylonix::json {

// A top-level member asked of checkCompactObject(): its key, and its value's
// text as written (empty where the object has no such member).
struct CompactMember {
    std::string_view key;
    std::string_view value{};
};

// Whether `text` is one well-formed JSON object with no white space between
// its tokens (as dump() writes it): strings UTF-8 with their control bytes
// and escapes sound, numbers of JSON's form that a double (or a 64-bit
// integer, for those without a point or exponent) holds, containers nested
// no deeper than 256. Gives each of `members` its value's text. A top-level
// key asked for that is written twice, or a top-level key with an escape
// (which might be one asked for), refuses the text: another reader could
// take a different member for it.
bool checkCompactObject(std::string_view text, std::span<CompactMember> members);

}  // namespace pylonix::json
