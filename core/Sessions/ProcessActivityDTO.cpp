/*
 * Turns a process activity reading into the record stored with session samples, and codes that
 * record to and from JSON. from() copies the reading field by field, and fromJson rebuilds it key
 * by key. fromJson is a member template defined only in this file, so any instantiation of it has
 * to be made here.
 */
#include "Sessions/ProcessActivityDTO.h"

#include "Utilities/FastJson.h"

namespace pylonix {

ProcessActivityDTO ProcessActivityDTO::from(const ProcessActivityInfo& a) {
    // The positional values follow the member order that fromJson's designated initializers spell
    // out; confidence is always "estimated", whatever the reading holds.
    return ProcessActivityDTO{a.pid,
                              a.name,
                              a.cpuPercent,
                              a.wakeupsPerSecond,
                              a.diskBytesPerSecond,
                              a.energyWattsEstimate,
                              a.impactScore,
                              "estimated"};
}

nlohmann::json ProcessActivityDTO::toJson() const { return json::objectOf(*this); }

template <class Value>
ProcessActivityDTO ProcessActivityDTO::fromJson(const Value& o) {
    return ProcessActivityDTO{
        .pid = json::required<std::int32_t>(o, "pid"),
        .name = json::required<std::string>(o, "name"),
        .cpuPercent = json::required<double>(o, "cpuPercent"),
        .wakeupsPerSecond = json::required<double>(o, "wakeupsPerSecond"),
        .diskBytesPerSecond = json::required<double>(o, "diskBytesPerSecond"),
        .energyWattsEstimate = json::optional<double>(o, "energyWattsEstimate"),
        .impactScore = json::required<double>(o, "impactScore"),
        .confidence = json::required<std::string>(o, "confidence"),
    };
}

PYLONIX_JSON_DECODERS(ProcessActivityDTO)

}  // namespace pylonix
