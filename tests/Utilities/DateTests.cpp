/*
 * Tests for the Date utilities: strict ISO-8601 parsing and printing, conversion to and from
 * seconds since the Unix epoch as doubles, arithmetic in seconds, and the current time. Each
 * conversion is expected to clamp at the first and last printable instants rather than wrap or
 * fail. NaN and infinite inputs are clamped, mapped to the epoch or ignored, as each test states.
 * The helper at() parses a fixed text and records a failure if it does not parse, so later checks
 * run on a default Date instead of dereferencing an empty result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "Utilities/Date.h"
#include "support/DateArithmetic.h"

using namespace pylonix;
using namespace std::chrono;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
// The earliest and latest texts iso8601 can print; clamped conversions and Date::min()/max() are
// expected to land on exactly these.
constexpr const char* firstDate = "0001-01-01T00:00:00Z";
constexpr const char* lastDate = "9999-12-31T23:59:59Z";

// Parses a literal that a test relies on being valid; on failure the EXPECT marks the test failed
// and a default Date is returned so the test can continue.
Date at(const char* text) {
    auto date = parseIso8601(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(Date{});
}
}  // namespace

TEST(Date, Iso8601RoundTripsAcrossTheCalendar) {
    struct Case {
        const char* text;
        double secondsSinceEpoch;
    };
    for (const Case& c : {
             // -62135596800 is 719162 days of 86400 seconds before the epoch; each case is checked
             // three ways: text to seconds, text to text, and seconds to text.
             Case{"0001-01-01T00:00:00Z", -62135596800},
             Case{"1969-12-31T23:59:59Z", -1},
             Case{"1970-01-01T00:00:00Z", 0},
             Case{"2000-02-29T12:34:56Z", 951827696},
             Case{"2001-01-01T00:00:00Z", 978307200},
             Case{"2024-02-29T23:59:59Z", 1709251199},
             Case{"2100-02-28T23:59:59Z", 4107542399},
             Case{"9999-12-31T23:59:59Z", 253402300799},
         }) {
        const auto date = parseIso8601(c.text);
        ASSERT_TRUE(date) << c.text;
        // Exact equality on doubles holds here because every case is a whole number of seconds
        // well inside the range a double holds exactly.
        EXPECT_EQ(secondsSinceEpoch(*date), c.secondsSinceEpoch) << c.text;
        EXPECT_EQ(iso8601(*date), c.text);
        EXPECT_EQ(iso8601(dateFromSecondsSinceEpoch(c.secondsSinceEpoch)), c.text);
    }
}

TEST(Date, Iso8601DropsTheFractionByFlooring) {
    // 1.999999 s floors to 1 s, so the printed second is 00:00:01 and not a rounded 00:00:02.
    EXPECT_EQ(iso8601(dateFromSecondsSinceEpoch(1.999999)), "1970-01-01T00:00:01Z");
    // Before the epoch the fraction still rounds toward the past.
    EXPECT_EQ(iso8601(dateFromSecondsSinceEpoch(-0.5)), "1969-12-31T23:59:59Z");
}

TEST(Date, ParseRejectsAnythingButTheStrictForm) {
    // Each text breaks one rule of the only accepted form, YYYY-MM-DDTHH:MM:SS followed by Z or a
    // signed HH:MM offset: fractions, missing or malformed zones, lower-case letters, out-of-range
    // fields, impossible days, year 0, signs, stray spaces and the basic form without separators.
    for (const char* text : {
             "",
             "2026-12-14T17:04:48.5Z",     // fraction of a second
             "2026-12-14T17:04:48.000Z",
             "2026-12-14T17:04:48",        // no zone
             "2026-12-14T17:04:48+0000",   // offset without its colon
             "2026-12-14T17:04:48+01",
             "2026-12-14T17:04:48 01:00",
             "2026-12-14T17:04:48+24:00",  // offset out of range
             "2026-12-14T17:04:48-01:60",
             "2026-12-14T17:04:48Z01:00",
             "2026-12-14T17:04:48.5+01:00",
             "2026-12-14t17:04:48Z",       // lower-case t
             "2026-12-14T17:04:48z",       // lower-case z
             "2026-12-14 17:04:48Z",
             "2026-12-14",
             "2023-02-29T00:00:00Z",  // not a leap year
             "2100-02-29T00:00:00Z",  // century, not a leap year
             "2026-13-01T00:00:00Z",
             "2026-00-10T00:00:00Z",
             "2026-04-31T00:00:00Z",
             "2026-12-00T00:00:00Z",
             "2026-12-14T24:00:00Z",
             "2026-12-14T23:60:00Z",
             "2026-12-14T23:59:60Z",  // leap seconds are not representable
             "0000-01-01T00:00:00Z",
             "+026-12-14T17:04:48Z",
             "2026-1-14T17:04:48Z ",
             "2026-12-14T17:04:4 Z",
             "20261214T170448Z",
         }) {
        EXPECT_FALSE(parseIso8601(text)) << text;
    }
    // A valid leap day after the rejects, so a parser that refused every February 29 would fail
    // here.
    EXPECT_TRUE(parseIso8601("2000-02-29T00:00:00Z"));
}

TEST(Date, ParseConvertsNumericOffsetsToUtc) {
    struct Case {
        const char* text;
        const char* utc;
    };
    for (const Case& c : {
             // A positive offset means local time is ahead of UTC, so 10:30+01:00 is 09:30Z, and
             // 04:00-05:30 adds five and a half hours to give the same 09:30Z.
             Case{"2026-01-05T10:30:00+01:00", "2026-01-05T09:30:00Z"},
             Case{"2026-01-05T04:00:00-05:30", "2026-01-05T09:30:00Z"},
             Case{"2026-01-01T00:15:00+00:45", "2025-12-31T23:30:00Z"},  // back across a year
             Case{"2026-12-14T17:04:48+00:00", "2026-12-14T17:04:48Z"},
             Case{"2026-12-14T17:04:48-00:00", "2026-12-14T17:04:48Z"},
             Case{"9999-12-31T23:59:59-01:00", lastDate},  // beyond the range saturates
             Case{"0001-01-01T00:00:00+01:00", firstDate},
         }) {
        const auto date = parseIso8601(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(iso8601(*date), c.utc) << c.text;
        // Printing and parsing again must give the same Date, including the cases clamped to the
        // ends.
        EXPECT_EQ(parseIso8601(iso8601(*date)), date) << c.text << ": not stable through its own text";
    }
}

TEST(Date, ConversionsFromDoublesSaturate) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {
             // Finite magnitudes past either end clamp to that end, infinities do the same, and
             // NaN maps to the epoch rather than to an end.
             Case{1e300, lastDate},
             Case{-1e300, firstDate},
             Case{inf, lastDate},
             Case{-inf, firstDate},
             Case{std::nan(""), "1970-01-01T00:00:00Z"},
             Case{9.3e12, lastDate},  // past year 9999 but within the integer range
             Case{1e19, lastDate},    // beyond the integer range of microseconds
         }) {
        EXPECT_EQ(iso8601(dateFromSecondsSinceEpoch(c.seconds)), c.text) << c.seconds;
    }
    // 1.5 and -2.25 are exact in binary, so they must survive the round trip through Date without
    // loss.
    EXPECT_DOUBLE_EQ(secondsSinceEpoch(dateFromSecondsSinceEpoch(1.5)), 1.5);
    EXPECT_DOUBLE_EQ(secondsSinceEpoch(dateFromSecondsSinceEpoch(-2.25)), -2.25);
}

TEST(Date, AddSecondsSaturatesAndIgnoresNonFiniteAmounts) {
    const Date start = at("2026-12-14T17:04:48Z");
    // 17:04:48 plus 90.5 s is 17:06:18.5, printed floored as 17:06:18.
    EXPECT_EQ(iso8601(addSeconds(start, 90.5)), "2026-12-14T17:06:18Z");
    // secondsBetween returns the half second, so Date holds time below a whole second even though
    // iso8601 drops it.
    EXPECT_DOUBLE_EQ(secondsBetween(start, addSeconds(start, 90.5)), 90.5);
    EXPECT_DOUBLE_EQ(secondsBetween(start, addSeconds(start, -3600)), -3600);

    // Unlike dateFromSecondsSinceEpoch, which clamps infinities, addSeconds returns the start
    // unchanged for NaN and either infinity.
    EXPECT_EQ(addSeconds(start, std::nan("")), start);
    EXPECT_EQ(addSeconds(start, inf), start);
    EXPECT_EQ(addSeconds(start, -inf), start);

    // Amounts past the end clamp to lastDate; 1e13 and 9.3e12 s are far past the roughly 2.5e11 s
    // left until year 9999.
    for (double amount : {1e300, 1e13, 9.3e12}) EXPECT_EQ(iso8601(addSeconds(start, amount)), lastDate) << amount;
    for (double amount : {-1e300, -1e13}) EXPECT_EQ(iso8601(addSeconds(start, amount)), firstDate) << amount;

    // Dates made elsewhere may sit at the integer limits.
    EXPECT_EQ(iso8601(addSeconds(Date::max(), 1e6)), lastDate);
    EXPECT_EQ(iso8601(addSeconds(Date::min(), -1e6)), firstDate);
}

// Date::min and max print as the end texts, yet more than 1.8e13 s separates them against about
// 3.2e11 s between firstDate and lastDate, so they lie beyond the printable range and
// secondsBetween must still give a finite signed span.
TEST(Date, ExtremeDatesStayDefined) {
    EXPECT_EQ(iso8601(Date::max()), lastDate);
    EXPECT_EQ(iso8601(Date::min()), firstDate);
    EXPECT_GT(secondsBetween(Date::min(), Date::max()), 1.8e13);
    EXPECT_LT(secondsBetween(Date::max(), Date::min()), -1.8e13);
}

TEST(Date, CurrentDateIsRecentAndPrintable) {
    const Date now = currentDate();
    // 1.7e9 s after the epoch is a lower bound any current clock reading exceeds.
    EXPECT_GT(secondsSinceEpoch(now), 1.7e9);
    // The printed text keeps whole seconds only, so parsing it back gives the current date floored
    // to seconds.
    EXPECT_EQ(parseIso8601(iso8601(now)), floor<seconds>(now));
}
