/*
 * Tests for format and the appending writers appendFixed and appendInteger, each checked against
 * printf-style output. fixed and printed render one value, precision and width through the
 * appending form and through a printf pattern, both after a leading bar so padding shows in any
 * mismatch. Cases cover rounding ties, signed zeros, non-finite values, huge magnitudes, random
 * values, patterns holding one fixed number, and a comma-decimal locale that must not change any
 * output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"
#include "support/CommaLocale.h"

using namespace pylonix;

TEST(Format, PrintfFormats) {
    EXPECT_EQ(format("%.1fW", 12.34), "12.3W");
    EXPECT_EQ(format("%.3fWh", 0.0005), "0.001Wh");
    EXPECT_EQ(format("%.0f%%", 99.5), "100%");
    EXPECT_EQ(format("%s: %d", std::string("fans"), 2), "fans: 2");
    // %5.1f pads 3.1 on the left to five columns; %-4d pads 7 on the right to four.
    EXPECT_EQ(format("%5.1f|%-4d|", 3.14159, 7), "  3.1|7   |");
}

// The appending forms must write exactly what the printf patterns write, above all where
// rounding is delicate (halves that are not exact in binary, exact ties), for the sign of zero
// and for what has no short fixed form.
std::string fixed(double value, int precision, int width) {
    std::string out = "|";
    appendFixed(out, value, precision, width);
    return out;
}

std::string printed(double value, int precision, int width) {
    // Builds the matching pattern, so width 5 and precision 1 give %5.1f.
    return "|" + format(("%" + std::to_string(width) + "." + std::to_string(precision) + "f").c_str(), value);
}

TEST(Format, FixedIsPrintfsFixedForAwkwardValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Mixes halves that are inexact in binary such as 0.15, exact ties such as 2.5 and 0.125,
    // signed zeros and NaNs, subnormals, the largest double, and values around 2^52 and 2^53 where
    // doubles can no longer hold fractions or odd integers.
    const double values[] = {0.0, -0.0, nan, -nan, inf, -inf,
                             0.05, 0.15, 0.25, 0.35, 0.45, 0.95, 9.95, 99.95, 999.95, 2.5, 0.5, 1.5, -0.05, -2.5,
                             0.04999999999999999, 0.25000000000000006, 0.125, 0.0625, 0.0005, 0.005, 1.0005,
                             -0.04, -1e-300, 5e-324, std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e20, 1e300,
                             123456.75, 1e15 + 0.5, 0x1p52 - 0.5, 0x1p52, 0x1p53 + 2, 0x1p51 + 0.5, 0x1p51 / 10,
                             4503599627370495.5, 9007199254740993.0, 18446744073709551616.0, 99.95000000000002,
                             2147483647.5, -9.95, 12.34, 31.55, 13.64};
    for (const double value : values) {
        for (const int precision : {0, 1, 2, 3, 6}) {
            for (const int width : {0, 5, 35}) {
                // Every value is tried at every precision and width, including width 35, wider
                // than most of the results.
                EXPECT_EQ(fixed(value, precision, width), printed(value, precision, width))
                    << value << " ." << precision << " width " << width;
            }
        }
    }
    // What printf does not limit is not limited either.
    EXPECT_EQ(fixed(0.1, 20, 0), printed(0.1, 20, 0));
}

TEST(Format, FixedIsPrintfsFixedAcrossMagnitudes) {
    // Random bit patterns over every exponent a reading can have, and the hundredths and
    // half-tenths a sensor reports, each against the printf path.
    std::mt19937_64 random(20261215);
    // Exponents -30 to 60 give magnitudes from about 9.3e-10 to about 2.3e18.
    std::uniform_int_distribution<int> exponent(-30, 60);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (int i = 0; i < 20000; ++i) {
        // Odd i negates the value so both signs are covered.
        const double value = std::ldexp(mantissa(random), exponent(random)) * (i % 2 ? -1 : 1);
        // ASSERT stops at the first mismatch instead of reporting thousands of failures from one
        // fault.
        for (const int precision : {0, 1, 3}) ASSERT_EQ(fixed(value, precision, 5), printed(value, precision, 5)) << value;
    }
    for (int hundredths = -20000; hundredths <= 20000; ++hundredths) {
        // hundredths/100.0 and hundredths*0.01 may differ in the last bit, so both are tried, and
        // adding 0.05 puts values on or near the ties of rounding to tenths.
        for (const double value : {hundredths / 100.0, hundredths * 0.01, hundredths / 100.0 + 0.05}) {
            ASSERT_EQ(fixed(value, 1, 5), printed(value, 1, 5)) << value;
            ASSERT_EQ(fixed(value, 2, 0), printed(value, 2, 0)) << value;
        }
    }
}

// One number among plain text skips printf's parser; every other pattern must still take it.
TEST(Format, PatternsWithOneFixedNumberAreWrittenAsPrintfWrites) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Includes flags (0, -, +, space, #), other conversions (e, g), a lone trailing % and a %s
    // with no argument, so many patterns fall outside the single fixed number case.
    const char* patterns[] = {"%.1fW", "%.0f%%", "Peak %.0f%% CPU", "%5.1f|", "%f", "%.f", "%10.3f",
                              "a %% b %.1f", "%.2f %%", "%05.1f", "%-5.1f", "%+.1f", "% .1f", "%#.0f", "%.1e",
                              "%.1g", "%.12f", "%.1f %", "%.1f %s", "%.1fW%"};
    for (const char* pattern : patterns) {
        for (const double value : {0.0, -0.0, 0.05, 0.95, 9.95, 99.95, -12.345, 1e300, nan, 2.5}) {
            std::string expected;
            try {
                // fmt::sprintf decides the expected text; where it throws format_error, format
                // must throw the same error type.
                expected = fmt::sprintf(pattern, value);
            } catch (const fmt::format_error&) {
                EXPECT_THROW(format(pattern, value), fmt::format_error) << pattern;
                continue;
            }
            EXPECT_EQ(format(pattern, value), expected) << pattern << " " << value;
        }
    }
    // Other arguments and more than one take printf's path.
    EXPECT_EQ(format("%.1f", 2.25f), fmt::sprintf("%.1f", 2.25f));
    // With two arguments printf's path is taken; the test expects the exact tie 2.25 to print as
    // 2.2.
    EXPECT_EQ(format("%.1f %d", 2.25, 3), "2.2 3");
}

TEST(Format, IntegerIsPrintfsDecimal) {
    // Includes the long long minimum, which has no positive counterpart in the type.
    for (const long long value : {0LL, 7LL, -7LL, 2890LL, std::numeric_limits<long long>::min(),
                                  std::numeric_limits<long long>::max()}) {
        std::string out = "x";
        appendInteger(out, value);
        EXPECT_EQ(out, "x" + format("%d", value));
    }
}

using pylonix::testing::CommaLocale;

TEST_F(CommaLocale, FormatsKeepThePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 12.34);
    // Confirms the fixture really switched the C library to a comma decimal, since otherwise the
    // checks below would prove nothing.
    ASSERT_STREQ(buffer, "12,3") << "the locale did not take effect";

    EXPECT_EQ(format("%.1fW", 12.34), "12.3W");
    std::string appended;
    appendFixed(appended, 12.34, 1, 6);
    appendFixed(appended, 0x1p60, 1);  // the long way
    // Width 6 gives two spaces before 12.3, then 2^60, which is 1152921504606846976, follows with
    // .0 and no padding.
    EXPECT_EQ(appended, "  12.31152921504606846976.0");
    EXPECT_EQ(formatBytes(1'500'000, ByteFormatStyle::si), "1.5 MB");
    // 2,500,000 bytes in binary units is about 2.38, printed as 2.4 MB/s with a point.
    EXPECT_EQ(formatBytesPerSec(2'500'000, ByteFormatStyle::binary), "2.4 MB/s");
}
