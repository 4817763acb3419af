/*
 * Defines the decode specialisations the header declares for the three stored blob types. Each one
 * reads the text with json::decodeFast, in place of parsing a DOM and decoding from it.
 */
#include "Sessions/Records/PowerSessionCoders.h"

#include "Utilities/FastJson.h"

namespace pylonix::PowerSessionCoders {

template <>
SystemPowerStateDTO decode<SystemPowerStateDTO>(std::string_view text) {
    return json::decodeFast<SystemPowerStateDTO>(text);
}

template <>
std::vector<ProcessActivityDTO> decode<std::vector<ProcessActivityDTO>>(std::string_view text) {
    return json::decodeFast<std::vector<ProcessActivityDTO>>(text);
}

template <>
ProTelemetrySnapshot decode<ProTelemetrySnapshot>(std::string_view text) {
    return json::decodeFast<ProTelemetrySnapshot>(text);
}

}  // namespace pylonix::PowerSessionCoders
