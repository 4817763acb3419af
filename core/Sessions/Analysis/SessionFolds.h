#pragma once
// What one reading of a session's samples computes, each part folded block
// after block from the readable observations: its summary and, for a
// report, its timeline and thermal digest. The store feeds it the blocks
// it reads and keeps what comes out.
#include <cstdint>
#include <optional>
#include <span>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "Sessions/Records/SessionObservations.h"

namespace pylonix {

struct SessionFolds {
    std::optional<PowerSessionMetrics::SummaryFold> summary{};
    std::optional<PowerSessionReportBuilder::TimelineFold> timeline{};
    std::optional<PowerSessionThermalDigestBuilder::Fold> thermal{};
    std::int64_t unreadable = 0;

    // Folds the next block of observations, readable or not, into each part
    // there is, counting the unreadable ones. Reorders the block.
    void add(std::span<Observation> block);
    PowerSessionSummary summaryResult();
};

}  // namespace pylonix
