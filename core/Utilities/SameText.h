#pragma once
// Equality of two short texts, compared in place: the names and keys a monitor compares every
// tick with the last tick's are a few dozen bytes, where calling memcmp costs more than comparing.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pylonix {

inline bool sameText(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* const x = a.data();
    const char* const y = b.data();
    if (size >= 8) {
        const auto word = [](const char* at) {
            std::uint64_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        };
        for (std::size_t at = 0; at + 8 < size; at += 8)
            if (word(x + at) != word(y + at)) return false;
        return word(x + size - 8) == word(y + size - 8);  // the last eight, which may overlap
    }
    if (size >= 4) {
        const auto half = [](const char* at) {
            std::uint32_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        };
        return half(x) == half(y) && half(x + size - 4) == half(y + size - 4);
    }
    for (std::size_t at = 0; at < size; ++at)
        if (x[at] != y[at]) return false;
    return true;
}

// `text` given `value`, keeping its storage when it has one.
inline void assignText(std::optional<std::string>& text, std::string_view value) {
    if (text) text->assign(value);
    else text.emplace(value);
}

}  // namespace pylonix
