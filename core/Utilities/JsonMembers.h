#pragma once
// The rules a record's member table may give for a member, apart from
// JsonCoding.h so that record headers can list their members cheaply.
#include <utility>

namespace pylonix::json {

// A record lists its members once, as
//     template <class Visit> void members(Visit&& visit) const { visit("key", field); ... }
// and that list drives its DOM encoding (objectOf), its decoding from either
// value type (recordOf) and the direct writer (write). Keys are written
// sorted, absent optionals are left out, and on reading a plain member's key
// is required while an optional member's key may be absent or null. A third
// argument of the visit changes what reading does with an absent key:

// The key may be absent: the member keeps the value a new record holds
// (stored records older than the member).
inline constexpr struct OrDefault {
} orDefault;
// The key may be absent (the member then holds its type's empty value: 0,
// false, empty text or list), and that value is not written.
inline constexpr struct OmittedWhenEmpty {
} omittedWhenEmpty;
// The key may be absent: the member becomes make(), called only then and
// after the members listed before it were read, so it may use them.
template <class Make>
struct OrElse {
    Make make;
};
template <class Make>
OrElse<Make> orElse(Make make) {
    return OrElse<Make>{std::move(make)};
}

}  // namespace pylonix::json
