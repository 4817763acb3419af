#pragma once
// The one JSON configuration of every stored sample blob and export line:
// compact, keys sorted, dates as whole-second UTC ISO-8601 text, absent
// optionals left out (by each record), and a number that is not finite fails
// the whole encoding (never "{}" or null in its place).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/ProTelemetrySnapshot.h"
#include "Sessions/Records/ProcessActivityDTO.h"
#include "Sessions/Records/SystemPowerStateDTO.h"
#include "Utilities/JsonCoding.h"

namespace pylonix::PowerSessionCoders {

// Throws json::EncodeError. Records that list their members are written
// directly, the rest through the DOM; both give the same text.
template <class T>
std::string encode(const T& value) {
    if constexpr (json::detail::HasMembers<T> || json::detail::IsVector<T>::value) {
        std::string text;
        json::write(text, value);
        return text;
    } else {
        return json::dump(json::encodeValue(value));
    }
}

// Indented, one member per line, keys sorted; throws json::EncodeError.
template <class T>
std::string prettyEncodeForTesting(const T& value) {
    return json::dump(json::encodeValue(value), 2);
}

// Throws json::DecodeError for text that is not such a record.
template <class T>
T decode(std::string_view text) {
    return json::decodeValue<T>(json::parse(text), "value");
}

// The stored blobs read on every analysis, summary, report and export take a
// faster reader with the same rules.
template <>
SystemPowerStateDTO decode<SystemPowerStateDTO>(std::string_view text);
template <>
std::vector<ProcessActivityDTO> decode<std::vector<ProcessActivityDTO>>(std::string_view text);
template <>
ProTelemetrySnapshot decode<ProTelemetrySnapshot>(std::string_view text);

// A blob that cannot be read counts as absent for every reader.
template <class T>
std::optional<T> tryDecode(std::string_view text) {
    try {
        return decode<T>(text);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace pylonix::PowerSessionCoders
