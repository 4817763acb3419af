// The stretches a busy store left without samples, told as a user finds
// them: from the last sample stored on time to the first one taken with the
// store free, with the samples due in them and the ones stored late.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Recording/UnstoredStretches.h"
#include "RecordingTestSupport.h"

namespace pylonix::testing {
namespace {

using namespace std::chrono_literals;

// One sample tried: stored after a wait, or left out.
struct Try {
    double at;
    std::optional<double> waited;  // absent: left out
};

TEST(UnstoredStretches, TellTheStretchAUserFinds) {
    struct Case {
        const char* name;
        bool fromSample;  // else the recording's start, where the first sample is due
        std::vector<Try> tries;
        std::optional<UnstoredStretch> last;
    };
    const std::vector<Case> cases{
        {"nothing left out: nothing to tell, late stores or not", true, {{1, 0}, {2, 3.0}, {5, 0}}, std::nullopt},
        {"left out, then stored on time at once", true, {{1, std::nullopt}, {7, 0}}, UnstoredStretch{at(0), at(7), 6, 0}},
        {"the first sample of the recording left out", false, {{0, std::nullopt}, {6, 0}},
         UnstoredStretch{at(0), at(6), 6, 0}},
        {"still open: up to the last one tried, which counts", true, {{1, std::nullopt}, {7, std::nullopt}},
         UnstoredStretch{at(0), at(7), 7, 0}},
        {"a sample stored late before the first left out counts as stored in it", true,
         {{1, 4.0}, {6, std::nullopt}, {12, 0}}, UnstoredStretch{at(0), at(12), 11, 1}},
        {"a later stretch replaces an ended one", true,
         {{1, std::nullopt}, {7, 0}, {8, 0}, {9, std::nullopt}, {15, 2.0}, {18, 0}},
         UnstoredStretch{at(8), at(18), 9, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnstoredStretches stretches(1.0, at(0), c.fromSample);
        for (const Try& t : c.tries)
            if (t.waited)
                stretches.stored(at(t.at), std::chrono::duration<double>(*t.waited));
            else
                stretches.leftOut(at(t.at));
        EXPECT_EQ(stretches.last(), c.last);
    }
}

// The command line says a stretch once, as the sample that ends it is stored.
TEST(UnstoredStretches, TheSampleThatEndsAStretchReturnsIt) {
    UnstoredStretches stretches(0.5, at(0), true);
    stretches.leftOut(at(0.5));
    EXPECT_EQ(stretches.stored(at(6), 4s), std::nullopt);
    EXPECT_EQ(stretches.open(), (UnstoredStretch{at(0), at(6), 12, 1}));
    EXPECT_EQ(stretches.stored(at(10.5), 0s), (UnstoredStretch{at(0), at(10.5), 20, 1}));
    EXPECT_EQ(stretches.open(), std::nullopt);
    EXPECT_EQ(stretches.stored(at(11), 0s), std::nullopt);
}

}  // namespace
}  // namespace pylonix::testing
