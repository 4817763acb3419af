#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

using namespace pylonix;

TEST(Format, PrintfFormats) {
    EXPECT_EQ(format("%.1fW", 12.34), "12.3W");
    EXPECT_EQ(format("%.3fWh", 0.0005), "0.001Wh");
    EXPECT_EQ(format("%.0f%%", 99.5), "100%");
    EXPECT_EQ(format("%s: %d", std::string("fans"), 2), "fans: 2");
    EXPECT_EQ(format("%5.1f|%-4d|", 3.14159, 7), "  3.1|7   |");
}

namespace {
// Switches the process to a comma-decimal locale for one test, as a desktop
// session in German would.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name)) return;
        }
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};
}  // namespace

TEST_F(CommaLocale, FormatsKeepThePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 12.34);
    ASSERT_STREQ(buffer, "12,3") << "the locale did not take effect";

    EXPECT_EQ(format("%.1fW", 12.34), "12.3W");
    EXPECT_EQ(formatBytes(1'500'000, ByteFormatStyle::si), "1.5 MB");
    EXPECT_EQ(formatBytesPerSec(2'500'000, ByteFormatStyle::binary), "2.4 MB/s");
}
