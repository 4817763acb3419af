#pragma once
// 128-bit identifiers for sessions and samples, written as upper-case
// hyphenated text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pylonix {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    auto operator<=>(const Uuid&) const = default;

    // A random (version 4, variant 1) identifier.
    static Uuid random();
    // Exactly 8-4-4-4-12 hexadecimal digits in either letter case; anything
    // else gives no value.
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case hyphenated text.
    std::string string() const;
};

}  // namespace pylonix

template <>
struct std::hash<pylonix::Uuid> {
    std::size_t operator()(const pylonix::Uuid& id) const noexcept;
};
