#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>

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


// Files read ahead together and files read one by one. Tests run in one process, so reads
// together are turned back on after each.
class ReadAheadTest : public ::testing::Test {
protected:
    void TearDown() override { sysfs::ReadAhead::setEnabled(true); }

    std::string write(const std::string& name, const std::string& contents) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::trunc) << contents;
        return path;
    }

    const testing::TemporaryDirectory dir_{"pylonix-read-ahead"};
};

struct Reading {
    std::optional<std::int64_t> integer;
    bool failed = false;  // after integer()
    std::optional<std::string> text;
    std::optional<std::string> whole;
    bool operator==(const Reading&) const = default;
};

// Integers, short texts, files around the 64 bytes read ahead, pages, an empty and a missing
// file, among null entries and more files than one submission holds: the same either way.
TEST_F(ReadAheadTest, SameValuesTogetherAndOneByOne) {
    std::string page;
    for (int i = 0; page.size() < 3900; ++i) page += "row " + std::to_string(i) + "\n";
    std::string table;
    for (int i = 0; table.size() < 9000; ++i) table += "entry " + std::to_string(i) + "\n";
    std::vector<std::string> contents{"42\n", "  -7 \n", "Charging\n", "ok", std::string(62, '3') + "\n",
                                      std::string(63, '4') + "\n", std::string(64, '5') + "\n", page, table, ""};
    for (int i = 0; i < 150; ++i) contents.push_back(std::to_string(i * 1000) + "\n");
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < contents.size(); ++i) paths.push_back(write("f" + std::to_string(i), contents[i]));
    paths.push_back((dir_ / "missing").string());

    std::vector<Reading> expected;
    for (const auto& text : contents) {
        // text() reads up to a page; readInto() the whole file.
        const std::string_view page = std::string_view(text).substr(0, 4096);
        expected.push_back({sysfs::parseInteger(text), text.empty(), std::string(sysfs::trimmed(page)), text});
        if (text.size() >= 64) expected.back().integer.reset();  // no number is that long
    }
    expected.push_back({});  // missing: closed, absent, not a failure

    const auto readAll = [&](bool together) {
        sysfs::ReadAhead::setEnabled(together);
        std::vector<sysfs::AttributeFile> files;
        files.reserve(paths.size());
        for (const auto& path : paths) files.emplace_back(path);
        std::vector<const sysfs::AttributeFile*> set;
        for (const auto& file : files) {
            if (set.size() % 7 == 3) set.push_back(nullptr);
            set.push_back(&file);
        }
        // One scope per reader, so each takes what was read ahead.
        std::vector<Reading> readings(files.size());
        std::string buffer;
        {
            const sysfs::ReadAhead ahead(set);
            for (std::size_t i = 0; i < files.size(); ++i) {
                readings[i].integer = files[i].integer();
                readings[i].failed = files[i].failed();
            }
        }
        {
            const sysfs::ReadAhead ahead(set);
            for (std::size_t i = 0; i < files.size(); ++i) readings[i].text = files[i].text();
        }
        {
            const sysfs::ReadAhead ahead(set);
            for (std::size_t i = 0; i < files.size(); ++i)
                if (const auto whole = files[i].readInto(buffer)) readings[i].whole = std::string(*whole);
        }
        return readings;
    };
    for (const bool together : {true, false}) {
        const auto readings = readAll(together);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(readings[i].integer, expected[i].integer) << i << (together ? " together" : " one by one");
            EXPECT_EQ(readings[i].failed, expected[i].failed) << i << (together ? " together" : " one by one");
            EXPECT_EQ(readings[i].text, expected[i].text) << i << (together ? " together" : " one by one");
            EXPECT_EQ(readings[i].whole, expected[i].whole) << i << (together ? " together" : " one by one");
        }
    }
}

// A read takes what was read ahead once; the next read, a full read-ahead and any read after
// the scope go to the file.
TEST_F(ReadAheadTest, ReadAheadTakenOnceWithinItsScope) {
    if (!sysfs::ReadAhead::enabled()) GTEST_SKIP() << "no submission ring here";
    const sysfs::AttributeFile value(write("value", "1\n"));
    const sysfs::AttributeFile full(write("full", std::string(63, 'a') + "\n"));
    const sysfs::AttributeFile empty(write("empty", ""));
    const std::array<const sysfs::AttributeFile*, 3> set{&value, &full, &empty};
    std::string buffer;
    {
        const sysfs::ReadAhead ahead(set);
        write("value", "2\n");
        write("full", std::string(63, 'b') + "\n");
        write("empty", "5\n");
        EXPECT_EQ(value.integer(), 1);
        EXPECT_EQ(value.integer(), 2);
        EXPECT_EQ(full.text(), std::string(63, 'b'));  // 64 bytes may have been cut short
        EXPECT_FALSE(empty.integer());  // empty when read ahead: a failed reading
        EXPECT_TRUE(empty.failed());
        EXPECT_EQ(empty.integer(), 5);
        EXPECT_FALSE(empty.failed());
    }
    {
        const sysfs::ReadAhead ahead(set);
        write("value", "3\n");
        EXPECT_EQ(value.readInto(buffer), "2\n");
        EXPECT_EQ(value.text(), "3");
        write("value", "4\n");
    }
    EXPECT_EQ(value.integer(), 4);
    {
        const sysfs::ReadAhead ahead(set);
        write("value", "5\n");
    }
    EXPECT_EQ(value.integer(), 5);  // nothing read ahead outlives its scope

    // Reading ahead again replaces what is there, also when nothing can be read ahead now.
    sysfs::ReadAhead::read(set);
    write("value", "6\n");
    sysfs::ReadAhead::setEnabled(false);
    sysfs::ReadAhead::read(set);
    EXPECT_EQ(value.integer(), 6);
    sysfs::ReadAhead::drop(set);
}

// What was read ahead belongs to the object it was read for: a move carries none of it,
// neither into the moved-to file nor left behind in the moved-from one.
TEST_F(ReadAheadTest, MovesCarryNoReadAhead) {
    if (!sysfs::ReadAhead::enabled()) GTEST_SKIP() << "no submission ring here";
    sysfs::AttributeFile a(write("a", "1\n"));
    sysfs::AttributeFile b(write("b", "10\n"));
    sysfs::ReadAhead::read(std::array<const sysfs::AttributeFile*, 2>{&a, &b});
    write("a", "2\n");
    write("b", "20\n");
    sysfs::AttributeFile c(std::move(a));
    EXPECT_EQ(c.integer(), 2);
    a = std::move(b);
    EXPECT_EQ(a.integer(), 20);

    sysfs::ReadAhead::read(std::array<const sysfs::AttributeFile*, 2>{&a, &c});
    write("a", "3\n");
    write("b", "30\n");
    c = std::move(a);  // c's own read-ahead was of another file
    EXPECT_EQ(c.integer(), 30);
    a = sysfs::AttributeFile((dir_ / "a").string());
    EXPECT_EQ(a.integer(), 3);
    EXPECT_FALSE(b.isOpen());
    EXPECT_FALSE(b.integer());
}

// io_uring_enter refused from here on, as a kernel out of resources would.
bool refuseRingEntries() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_enter, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// 0 when a ring that fails is given up and every file is still read right.
int brokenRingStatus(const std::filesystem::path& dir) {
    const std::string path = (dir / "value").string();
    std::ofstream(path) << "1\n";
    std::ofstream(dir / "other") << "0\n";
    const sysfs::AttributeFile file(path), other((dir / "other").string());
    // Two files: a single one is read on its own anyway.
    const std::array<const sysfs::AttributeFile*, 2> set{&file, &other};
    if (!sysfs::ReadAhead::enabled()) return 2;
    if (!refuseRingEntries()) return 3;
    {
        const sysfs::ReadAhead ahead(set);
        std::ofstream(path, std::ios::trunc) << "2\n";
        if (file.integer() != 2) return 4;
    }
    if (sysfs::ReadAhead::enabled()) return 5;
    const sysfs::ReadAhead ahead(set);
    std::ofstream(path, std::ios::trunc) << "3\n";
    return file.integer() == 3 ? 0 : 6;
}

// The filter stays in a child, which starts afresh so that it sets up its own ring.
TEST_F(ReadAheadTest, BrokenRingLeavesReadsToTheFiles) {
    if (!sysfs::ReadAhead::enabled()) GTEST_SKIP() << "no submission ring here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(::_exit(brokenRingStatus(dir_.path())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pylonix
