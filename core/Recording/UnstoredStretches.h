#pragma once
// The stretches of a recording that a busy store (another program holding
// it past the wait) left without samples, as a user finds them in the
// stored samples. A sample taken while the store is held is left out after
// the wait, or, when the hold ends during its wait, stored late; either way
// the next step between stored samples is long. So a stretch runs from the
// last sample stored on time to the first one taken once the store was free
// (stored without waiting), and counts the samples due in it and the ones
// stored late. The command line and the app tell them alike.
#include <chrono>
#include <optional>

#include "Utilities/Date.h"

namespace pylonix {

struct UnstoredStretch {
    Date from;  // the last sample stored on time, or the recording's start
    Date to;    // the first sample stored on time after, or the last one tried
    int due = 0;     // samples due strictly inside, and `to` while the stretch is open
    int stored = 0;  // of those, the ones stored (late)
    bool operator==(const UnstoredStretch&) const = default;
};

// Fed each sample the recording tried, in order; used by one thread.
class UnstoredStretches {
public:
    // `from`: the recording's last sample stored, else its start
    // (`fromSample` false: the first sample is due there).
    UnstoredStretches(double interval, Date from, bool fromSample);

    // A sample taken at `taken` was stored after the store kept it `waited`;
    // one interval or more is late. Returns the stretch that a sample stored
    // on time ends.
    std::optional<UnstoredStretch> stored(Date taken, std::chrono::duration<double> waited);
    // A sample taken at `taken` was left out: the store stayed busy past the wait.
    void leftOut(Date taken);

    // The stretch still open (samples left out, none stored on time since),
    // up to the last sample tried.
    std::optional<UnstoredStretch> open() const;
    // The open stretch, else the last one that ended.
    std::optional<UnstoredStretch> last() const;

private:
    int dueBetween(Date to, bool toIncluded) const;

    double interval_;
    Date from_;
    bool fromSample_;
    bool open_ = false;
    Date lastTried_{};
    int leftOut_ = 0;
    int storedLate_ = 0;  // since `from_`: before the stretch opened too
    std::optional<UnstoredStretch> ended_;
};

}  // namespace pylonix
