#include <gtest/gtest.h>

#include <cstdio>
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
    EXPECT_EQ(format("%5.1f|%-4d|", 3.14159, 7), "  3.1|7   |");
}

using pylonix::testing::CommaLocale;

TEST_F(CommaLocale, FormatsKeepThePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 12.34);
    ASSERT_STREQ(buffer, "12,3") << "the locale did not take effect";

    EXPECT_EQ(format("%.1fW", 12.34), "12.3W");
    EXPECT_EQ(formatBytes(1'500'000, ByteFormatStyle::si), "1.5 MB");
    EXPECT_EQ(formatBytesPerSec(2'500'000, ByteFormatStyle::binary), "2.4 MB/s");
}
