/*
 * Converts a sampler's process-activity row into its stored form, copying each figure in member
 * order and tagging every row with confidence "estimated". Then instantiates the record's fast
 * JSON coding.
 */
#include "Sessions/Records/ProcessActivityDTO.h"

#include "Utilities/FastJson.h"

namespace pylonix {

ProcessActivityDTO ProcessActivityDTO::from(const ProcessActivityInfo& a) {
    return ProcessActivityDTO{a.pid,
                              a.name,
                              a.cpuPercent,
                              a.wakeupsPerSecond,
                              a.diskBytesPerSecond,
                              a.energyWattsEstimate,
                              a.impactScore,
                              "estimated"};
}

PYLONIX_JSON_FAST_RECORD(ProcessActivityDTO)

}  // namespace pylonix
