#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Utilities/ByteFormatting.h"

using namespace pylonix;

namespace {
constexpr auto si = ByteFormatStyle::si;
constexpr auto binary = ByteFormatStyle::binary;
}  // namespace

TEST(ByteFormatting, Bytes) {
    struct Case {
        std::uint64_t bytes;
        ByteFormatStyle style;
        const char* text;
    };
    for (const Case& c : {
             Case{0, si, "0 B"},
             Case{0, binary, "0 B"},
             Case{999, si, "999 B"},
             Case{1000, si, "1.0 KB"},
             Case{1000, binary, "1000 B"},
             Case{1024, binary, "1.0 KB"},
             Case{1'500'000, si, "1.5 MB"},
             Case{1'048'575, binary, "1024.0 KB"},  // below the MB threshold
             Case{1'048'576, binary, "1.0 MB"},
             Case{999'999'999, si, "1000.0 MB"},
             Case{1'000'000'000, si, "1.0 GB"},
             Case{1'073'741'823, binary, "1024.0 MB"},
             Case{1'073'741'824, binary, "1.0 GB"},
             Case{5'000'000'000'000, si, "5000.0 GB"},  // no unit above GB
             Case{std::numeric_limits<std::uint64_t>::max(), binary, "17179869184.0 GB"},
         }) {
        EXPECT_EQ(formatBytes(c.bytes, c.style), c.text) << c.bytes;
    }
}

TEST(ByteFormatting, BytesPerSecond) {
    struct Case {
        double rate;
        ByteFormatStyle style;
        const char* text;
    };
    for (const Case& c : {
             Case{0, si, "0 B/s"},
             Case{999.6, si, "1000 B/s"},  // below the KB threshold, rounded by the whole-number format
             Case{1000, si, "1.0 KB/s"},
             Case{1023.9, binary, "1024 B/s"},
             Case{2'500'000, si, "2.5 MB/s"},
             Case{2'500'000, binary, "2.4 MB/s"},
             Case{3.2e9, si, "3.2 GB/s"},
             Case{-5, si, "-5 B/s"},
             Case{-1e12, si, "-1000000000000 B/s"},
         }) {
        EXPECT_EQ(formatBytesPerSec(c.rate, c.style), c.text) << c.rate;
    }
    EXPECT_EQ(formatBytesPerSec(std::nan(""), si), "nan B/s");
    EXPECT_EQ(formatBytesPerSec(std::numeric_limits<double>::infinity(), binary), "inf GB/s");
}
