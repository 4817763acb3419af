/*
 * Tests that formatBytes and formatBytesPerSec pick units from thresholds and print them. Units
 * are KB, MB and GB in SI (powers of 1000) or binary (powers of 1024) style, with GB as the
 * largest unit. Fixed cases pin the boundaries and odd inputs. A second test compares every result
 * against a reference built with printf patterns from the divisors that byteDivisors returns. The
 * append variants are checked to add the same text after existing content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/printf.h>

#include "Utilities/ByteFormatting.h"

using namespace pylonix;

namespace {
constexpr auto si = ByteFormatStyle::si;
constexpr auto binary = ByteFormatStyle::binary;
}  // namespace

// Sizes below the KB divisor are printed as whole bytes. Anything at or above it gets one decimal.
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
             // Rates below the KB divisor are printed with no decimals. Negatives are never at or
             // above a divisor, so they stay in B/s however large.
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
    // NaN fails every threshold comparison, so it falls through to B/s. Infinity passes the first
    // comparison and lands in GB/s.
    EXPECT_EQ(formatBytesPerSec(std::nan(""), si), "nan B/s");
    EXPECT_EQ(formatBytesPerSec(std::numeric_limits<double>::infinity(), binary), "inf GB/s");
}

// Written without the printf formatter, the texts are still exactly what its patterns give:
// rounding at the halves of each unit, negatives, NaN and infinities, the largest counts.
TEST(ByteFormatting, TextsAreThePrintfPatternsTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The rates sit on and around the rounding halves of each unit in both styles. They also
    // include both zeros, both NaNs, both infinities, the largest double and the smallest
    // subnormal.
    const double rates[] = {0.0, -0.0, 0.5, 1.5, 2.5, 999.4, 999.5, 999.5000000000001, -0.5, -1.5, -999.5, -1e12,
                            1000.0, 1049.999, 1050.0, 1150.0, 1250.0, 9950.0, 99950.0, 999950.0, 1e6 - 50, 1.05e6,
                            1.25e6, 2.35e6, 1e9 - 5e4, 1.05e9, 1.25e9, 1e15 + 5e7, 1e300, 1023.5, 1024.0, 1075.2,
                            1126.4, 1048524.8, 1048576.0, 1101004.8, 1073741824.0, 1127428915.2, 4.5e15, nan, -nan,
                            inf, -inf, std::numeric_limits<double>::max(), 5e-324};
    // Reference formatter that tries the thresholds from largest to smallest, the same order the
    // tested code must follow.
    const auto printed = [](double value, const auto& d) {
        if (value >= d.gb) return fmt::sprintf("%.1f GB/s", value / d.gb);
        if (value >= d.mb) return fmt::sprintf("%.1f MB/s", value / d.mb);
        if (value >= d.kb) return fmt::sprintf("%.1f KB/s", value / d.kb);
        return fmt::sprintf("%.0f B/s", value);
    };
    for (const auto style : {si, binary}) {
        const auto d = byteDivisors(style);
        for (const double rate : rates) {
            EXPECT_EQ(formatBytesPerSec(rate, style), printed(rate, d)) << rate;
            // The leading "x" checks that the append variants add to the string instead of
            // replacing it.
            std::string text = "x";
            appendBytesPerSec(text, rate, style);
            EXPECT_EQ(text, "x" + printed(rate, d)) << rate;
        }
        const std::uint64_t counts[] = {0, 1, 999, 1000, 1023, 1024, 1050, 1150, 1250, 9950, 1'049'999, 1'050'000,
                                        1'048'575, 1'048'576, 1'101'005, 999'949'999, 999'950'000, 1'073'741'823,
                                        1'073'741'824, 1'127'428'915, 1'250'000'000, 9'007'199'254'740'993ull,
                                        std::numeric_limits<std::uint64_t>::max()};
        for (const std::uint64_t count : counts) {
            const auto value = static_cast<double>(count);
            std::string expected = count >= static_cast<std::uint64_t>(d.gb)   ? fmt::sprintf("%.1f GB", value / d.gb)
                                   : count >= static_cast<std::uint64_t>(d.mb) ? fmt::sprintf("%.1f MB", value / d.mb)
                                   : count >= static_cast<std::uint64_t>(d.kb) ? fmt::sprintf("%.1f KB", value / d.kb)
                                                                               : fmt::sprintf("%d B", count);
            EXPECT_EQ(formatBytes(count, style), expected) << count;
            std::string text = "x";
            appendBytes(text, count, style);
            EXPECT_EQ(text, "x" + expected) << count;
        }
    }
}
