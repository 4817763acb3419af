#include "Sessions/Analysis/SessionFolds.h"

#include <utility>

namespace pylonix {

void SessionFolds::add(std::span<Observation> block) {
    // The readable ones to the front, in order; swapped rather than
    // moved, so that every observation keeps its storage.
    std::size_t readable = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (!block[i].readable()) continue;
        if (i != readable) std::swap(block[readable], block[i]);
        ++readable;
    }
    unreadable += static_cast<std::int64_t>(block.size() - readable);
    const auto observed = std::span<const Observation>(block).first(readable);
    if (summary) summary->add(observed);
    if (timeline) timeline->add(observed);
    if (thermal) thermal->add(observed);
}

PowerSessionSummary SessionFolds::summaryResult() {
    PowerSessionSummary result = summary->result();
    result.unreadableSampleCount = unreadable;
    return result;
}

}  // namespace pylonix
