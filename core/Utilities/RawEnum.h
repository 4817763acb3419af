#pragma once
// Enumerations whose persisted or printed form is a fixed raw text.
// Each enum specialises RawEnumTable with its (case, text) pairs.
#include <optional>
#include <string_view>
#include <utility>

namespace pylonix {

template <class E>
struct RawEnumTable;  // static constexpr std::array<std::pair<E, std::string_view>, N> entries;

template <class E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [e, text] : RawEnumTable<E>::entries) {
        if (e == value) return text;
    }
    return {};
}

template <class E>
constexpr std::optional<E> enumFromRaw(std::string_view text) {
    for (const auto& [e, raw] : RawEnumTable<E>::entries) {
        if (raw == text) return e;
    }
    return std::nullopt;
}

}  // namespace pylonix
