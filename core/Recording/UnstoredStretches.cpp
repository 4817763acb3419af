/*
 * Follows the samples a recording tried, in order, and turns them into stretches: leftOut opens a
 * stretch and counts the sample, stored with a wait of one interval or more counts a late one and
 * changes nothing else, and the next sample stored on time closes any open stretch, returns it and
 * starts counting again from that sample. open and last only read that state.
 */
#include "Recording/UnstoredStretches.h"

#include <algorithm>
#include <cmath>

namespace pylonix {

UnstoredStretches::UnstoredStretches(double interval, Date from, bool fromSample)
    : interval_(interval), from_(from), fromSample_(fromSample) {}

int UnstoredStretches::dueBetween(Date to, bool toIncluded) const {
    const double steps = interval_ > 0 ? secondsBetween(from_, to) / interval_ : 0;
    // With a 10 s interval, from_ a stored sample at 0 and `to` at 40 not included: 4 steps, due 4
    // - 1 + 0 = 3, for the samples at 10, 20 and 30. A ratio that is not finite counts as 0 steps.
    const long long whole = std::isfinite(steps) ? std::llround(std::max(steps, 0.0)) : 0;
    // Due: the steps after `from_` (a start without a sample is due itself),
    // but never fewer than the samples tried.
    const long long due = whole - (toIncluded ? 0 : 1) + (fromSample_ ? 0 : 1);
    return static_cast<int>(std::max<long long>(due, leftOut_ + storedLate_));
}

std::optional<UnstoredStretch> UnstoredStretches::stored(Date taken, std::chrono::duration<double> waited) {
    lastTried_ = taken;
    if (waited.count() >= interval_) {
        ++storedLate_;
        return std::nullopt;
    }
    std::optional<UnstoredStretch> ended;
    if (open_) ended_ = ended = UnstoredStretch{from_, taken, dueBetween(taken, false), storedLate_};
    from_ = taken;
    fromSample_ = true;
    open_ = false;
    leftOut_ = 0;
    storedLate_ = 0;
    return ended;
}

void UnstoredStretches::leftOut(Date taken) {
    open_ = true;
    lastTried_ = taken;
    ++leftOut_;
}

std::optional<UnstoredStretch> UnstoredStretches::open() const {
    if (!open_) return std::nullopt;
    return UnstoredStretch{from_, lastTried_, dueBetween(lastTried_, true), storedLate_};
}

std::optional<UnstoredStretch> UnstoredStretches::last() const {
    if (open_) return open();
    return ended_;
}

}  // namespace pylonix
