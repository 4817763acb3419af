/*
 * Decodes the three stored blob types from JSON text: each one parses the text and decodes the
 * root value, with "value" as its path label.
 */
#include "Sessions/PowerSessionCoders.h"

namespace pylonix::PowerSessionCoders {

namespace {
template <class T>
T decodeDom(std::string_view text) {
    return json::decodeValue<T>(json::parse(text), "value");
}
}  // namespace

template <>
SystemPowerStateDTO decode<SystemPowerStateDTO>(std::string_view text) {
    return decodeDom<SystemPowerStateDTO>(text);
}

template <>
std::vector<ProcessActivityDTO> decode<std::vector<ProcessActivityDTO>>(std::string_view text) {
    return decodeDom<std::vector<ProcessActivityDTO>>(text);
}

template <>
ProTelemetrySnapshot decode<ProTelemetrySnapshot>(std::string_view text) {
    return decodeDom<ProTelemetrySnapshot>(text);
}

}  // namespace pylonix::PowerSessionCoders
