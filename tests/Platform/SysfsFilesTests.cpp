#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/InterfaceCounters.h"
#include "Platform/ProcessTable.h"
#include "Platform/SysfsFiles.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

TEST(SysfsFilesTest, NaturalOrderAndIndexedNames) {
    std::vector<std::string> names{"hwmon10", "thermal_zone2", "hwmon2", "hwmon1", "cooling_device0", "hwmon01"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return sysfs::naturalLess(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"cooling_device0", "hwmon01", "hwmon1", "hwmon2", "hwmon10", "thermal_zone2"}));

    EXPECT_EQ(sysfs::indexedName("temp12_input", "temp", "_input"), 12);
    EXPECT_EQ(sysfs::indexedName("cpu3", "cpu"), 3);
    for (const char* name : {"temp_input", "temp1_label", "cpufreq", "cpu", "cpu-1", "tempx_input"}) {
        EXPECT_FALSE(sysfs::indexedName(name, name[0] == 'c' ? "cpu" : "temp", name[0] == 'c' ? "" : "_input")) << name;
    }
}

TEST(SysfsFilesTest, IntegersFromOddContents) {
    const testing::TemporaryDirectory dir("pylonix-sysfs-files");
    const std::string file = (dir / "value").string();
    struct Case {
        std::string contents;
        std::optional<std::int64_t> value;
    };
    for (const auto& c : {Case{"42\n", 42}, Case{"  -7 \n", -7}, Case{"", std::nullopt}, Case{"\n", std::nullopt},
                          Case{"9223372036854775807", INT64_MAX}, Case{"9223372036854775808", std::nullopt},
                          Case{"12 34", std::nullopt}, Case{"0x10", std::nullopt}, Case{"+5", std::nullopt},
                          Case{"3.5", std::nullopt}, Case{"\xff\xfe", std::nullopt}}) {
        std::ofstream(file, std::ios::trunc) << c.contents;
        EXPECT_EQ(sysfs::readInteger(file), c.value) << c.contents;
    }
    EXPECT_FALSE(sysfs::readInteger(dir.path().string()));  // a directory is no attribute
}

TEST(SysfsFilesTest, MissingFilesAndRoots) {
    EXPECT_FALSE(sysfs::readText("/nonexistent/pylonix/file"));
    EXPECT_FALSE(sysfs::readInteger("/nonexistent/pylonix/file"));
    EXPECT_TRUE(sysfs::DirectorySignature().list("/nonexistent/pylonix").empty());
    EXPECT_EQ(sysfs::Root("/").path("sys/class"), "/sys/class");
    EXPECT_EQ(sysfs::Root("/tmp/tree").path("sys/class"), "/tmp/tree/sys/class");
    EXPECT_EQ(sysfs::Root("").path("sys"), "/sys");
}

// One buffer serves reads of any length, shorter and longer than the last, and a read that
// fails leaves the caller nothing stale.
TEST(SysfsFilesTest, WholeFilesIntoOneReusedBuffer) {
    const testing::TemporaryDirectory dir("pylonix-sysfs-whole");
    const std::string path = (dir.path() / "table").string();
    std::string buffer;
    for (const std::size_t length : {std::size_t{10000}, std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{12},
                                     std::size_t{8193}}) {
        std::string contents(length, 'x');
        for (std::size_t i = 0; i < length; i += 97) contents[i] = '\n';
        std::ofstream(path, std::ios::trunc) << contents;
        const sysfs::AttributeFile file(path);
        const auto read = file.readInto(buffer);
        ASSERT_TRUE(read) << length;
        EXPECT_EQ(*read, contents) << length;
    }
    const sysfs::AttributeFile missing((dir.path() / "missing").string());
    EXPECT_FALSE(missing.readInto(buffer));
}

// A FIFO with no writer would block an open or a read forever, and a device such as
// /dev/zero never ends: neither is an attribute or a /proc file, so neither is read.
TEST(SysfsFilesTest, OnlyRegularFilesAreRead) {
    const testing::TemporaryDirectory dir("pylonix-sysfs-hostile");
    const std::filesystem::path& root = dir.path();
    std::filesystem::create_directories(root / "proc/net");
    std::filesystem::create_directories(root / "proc/5");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "proc/net/dev").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "proc/5/stat").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", root / "zero");
    std::ofstream(root / "regular") << "17\n";

    for (const char* name : {"fifo", "zero"}) {
        const std::string path = (root / name).string();
        EXPECT_FALSE(sysfs::readText(path)) << name;
        EXPECT_FALSE(sysfs::readInteger(path)) << name;
        EXPECT_FALSE(sysfs::readFile(path, 100)) << name;
    }
    EXPECT_EQ(sysfs::readInteger((root / "regular").string()), 17);
    EXPECT_EQ(sysfs::readFile((root / "regular").string(), 1), "1");  // the limit holds
    EXPECT_TRUE(InterfaceCounters(root).read().empty());
    EXPECT_FALSE(ProcessTable(root).usage(5));
}


struct Reading {
    std::optional<std::int64_t> integer;
    bool failed = false;  // after integer()
    std::optional<std::string> text;
    std::optional<std::string> whole;
};

// Integers, short texts, files around the 64 bytes an integer is read into, pages, an empty and
// a missing file: each way of reading an open file gives what the file holds at that moment.
TEST(SysfsFilesTest, AttributeFilesReadWhatTheyHoldNow) {
    const testing::TemporaryDirectory dir{"pylonix-attribute-files"};
    std::string page;
    for (int i = 0; page.size() < 3900; ++i) page += "row " + std::to_string(i) + "\n";
    std::string table;
    for (int i = 0; table.size() < 9000; ++i) table += "entry " + std::to_string(i) + "\n";
    const std::vector<std::string> contents{"42\n", "  -7 \n", "Charging\n", "ok", std::string(62, '3') + "\n",
                                            std::string(63, '4') + "\n", std::string(64, '5') + "\n", page, table, ""};
    const auto write = [&](std::size_t i, const std::string& text) {
        std::ofstream(dir.path() / ("f" + std::to_string(i)), std::ios::trunc) << text;
    };
    std::vector<sysfs::AttributeFile> files;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        write(i, "0\n");
        files.emplace_back((dir.path() / ("f" + std::to_string(i))).string());
        EXPECT_EQ(files.back().integer(), 0);
    }
    files.emplace_back((dir.path() / "missing").string());

    std::string buffer;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i < contents.size()) write(i, contents[i]);  // changed after opening: read anew
        Reading reading;
        reading.integer = files[i].integer();
        reading.failed = files[i].failed();
        reading.text = files[i].text();
        if (const auto whole = files[i].readInto(buffer)) reading.whole = std::string(*whole);

        if (i == contents.size()) {  // missing: closed, absent, not a failure
            EXPECT_FALSE(files[i].isOpen());
            EXPECT_FALSE(reading.integer || reading.failed || reading.text || reading.whole);
            continue;
        }
        const std::string& text = contents[i];
        // text() reads up to a page; readInto() the whole file; no number is 64 bytes long.
        EXPECT_EQ(reading.integer, text.size() >= 64 ? std::nullopt : sysfs::parseInteger(text)) << i;
        EXPECT_EQ(reading.failed, text.empty()) << i;
        EXPECT_EQ(reading.text, std::string(sysfs::trimmed(std::string_view(text).substr(0, 4096)))) << i;
        EXPECT_EQ(reading.whole, text) << i;
    }
}

// A file read again gives the number its text holds now, whatever the reading before it held:
// the same text again, a shorter or longer one, junk, an empty read.
TEST(SysfsFilesTest, AFileReadAgainGivesTheNumberItHoldsNow) {
    const testing::TemporaryDirectory dir{"pylonix-attribute-repeats"};
    const auto path = dir.path() / "temp1_input";
    std::ofstream(path) << "0\n";
    const sysfs::AttributeFile file(path.string());
    for (const char* text : {"45000\n", "45000\n", "46000\n", "4600\n", "46000", "46000", "-7\n", "-7\n", "abc\n", "abc\n",
                             "1234567\n", "1234567\n", "12345678\n", "12345678\n", "", "1234567\n", "0\n", "0\n", "0\t"}) {
        SCOPED_TRACE(text);
        std::ofstream(path, std::ios::trunc) << text;
        EXPECT_EQ(file.integer(), *text == '\0' ? std::nullopt : sysfs::parseInteger(text));
    }
}

// A move hands over the open file: the moved-to object reads it, the moved-from one is closed.
TEST(SysfsFilesTest, MovesHandOverTheFile) {
    const testing::TemporaryDirectory dir{"pylonix-attribute-moves"};
    std::ofstream(dir.path() / "a") << "1\n";
    std::ofstream(dir.path() / "b") << "10\n";
    sysfs::AttributeFile a((dir.path() / "a").string());
    sysfs::AttributeFile b((dir.path() / "b").string());
    sysfs::AttributeFile c(std::move(a));
    EXPECT_EQ(c.integer(), 1);
    EXPECT_FALSE(a.isOpen());
    c = std::move(b);
    EXPECT_EQ(c.integer(), 10);
    EXPECT_FALSE(b.isOpen());
    EXPECT_FALSE(b.integer());
}

// Attribute numbers are parsed every tick without from_chars; what they parse to must stay what
// from_chars makes of the trimmed text: signs, zeros, the int64 limits and one past them, junk.
TEST(SysfsFiles, ParseIntegerIsFromCharsOverTheTrimmedText) {
    const auto fromChars = [](std::string_view text) -> std::optional<std::int64_t> {
        text = sysfs::trimmed(text);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    };
    const char* texts[] = {"0", "-0", "7", "-7", " 42\n", "\t-12000000 ", "00000000000000000000000001", "-0000000000000000000009",
                           "9223372036854775807", "-9223372036854775808", "9223372036854775808", "-9223372036854775809",
                           "18446744073709551615", "18446744073709551616", "99999999999999999999", "9999999999999999999",
                           "1000000000000000000", "-1000000000000000000", "", " ", "-", "--1", "+1", "1-", "1 2", "0x10",
                           "1.5", "12a", "a12", "\xd9\xa3", "\x001", "1\x00", "٣"};
    for (const char* text : texts) EXPECT_EQ(sysfs::parseInteger(text), fromChars(text)) << text;
    EXPECT_EQ(sysfs::parseInteger(std::string_view("12\0", 3)), fromChars(std::string_view("12\0", 3)));
}
}  // namespace
}  // namespace pylonix
