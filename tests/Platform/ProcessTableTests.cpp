#include "Platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

#include "support/ManualClock.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

const std::string fixtureRoot = std::string(PYLONIX_FIXTURES_DIR) + "/proc-basic";

std::uint64_t ticks(std::uint64_t n) { return n * 1'000'000'000ull / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK)); }

TEST(ProcessTable, ListsOnlyValidProcessIdsAscending) {
    ProcessTable table(fixtureRoot);
    EXPECT_EQ(table.processIDs(), (std::vector<std::int32_t>{1, 42, 77, 88, 99}));
}

TEST(ProcessTable, ReadsNamesTimesWakeupsAndDiskBytes) {
    ManualClock clock;
    ProcessTable table(fixtureRoot, clock);
    auto rows = table.scan();
    ASSERT_EQ(rows.size(), 4u);  // 99's stat is cut short

    const auto& init = rows[0];
    EXPECT_EQ(init.pid, 1);
    EXPECT_EQ(init.name, "systemd");
    EXPECT_EQ(init.userTimeNanoseconds, ticks(250));
    EXPECT_EQ(init.systemTimeNanoseconds, ticks(130));
    EXPECT_EQ(init.wakeups, 4242u);  // voluntary only, not the nonvoluntary line
    EXPECT_EQ(init.diskBytesRead, 1000u);
    EXPECT_EQ(init.diskBytesWritten, 2000u);  // not cancelled_write_bytes
    EXPECT_EQ(init.readAt, clock.monotonicNow());

    // A name with spaces and parentheses runs to the last ')'; no io file: disk unknown.
    EXPECT_EQ(rows[1].name, "my (odd) name");
    EXPECT_EQ(rows[1].userTimeNanoseconds, ticks(7));
    EXPECT_EQ(rows[1].wakeups, 5u);
    EXPECT_FALSE(rows[1].diskBytesRead);

    // Invalid UTF-8 is repaired; no status file: wake-ups unknown.
    EXPECT_EQ(rows[2].name, "\xEF\xBF\xBD\xEF\xBF\xBD" "bad");
    EXPECT_FALSE(rows[2].wakeups);

    // An empty name falls back to the pid; an io file lacking write_bytes is unknown.
    EXPECT_EQ(rows[3].name, "PID 88");
    EXPECT_FALSE(rows[3].diskBytesRead);
    EXPECT_FALSE(rows[3].diskBytesWritten);
}

TEST(ProcessTable, MissingTreeOrProcessGivesNothing) {
    ProcessTable missing("/nonexistent/pylonix-root");
    EXPECT_TRUE(missing.processIDs().empty());
    EXPECT_TRUE(missing.scan().empty());
    ProcessTable table(fixtureRoot);
    EXPECT_FALSE(table.usage(12345));
    EXPECT_FALSE(table.usage(0));
    EXPECT_FALSE(table.usage(-1));
    EXPECT_TRUE(table.usage(1));
}

// A kept file is re-read in place: one longer than a page is read whole every time, and one that
// shrinks shows nothing of what it held before.
TEST(ProcessTable, RereadsKeptFilesWholeAndOnlyWhatTheyHoldNow) {
    testing::TemporaryDirectory root;
    const auto dir = root / "proc/7";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::trunc) << text; };
    write("stat", "7 (long) S 1 7 7 0 -1 0 0 0 0 0 3 4 0 0\n");
    std::string padding;
    for (int line = 0; padding.size() < 10'000; ++line) padding += "Filler" + std::to_string(line) + ":\t0\n";
    write("status", "Name:\tlong\n" + padding + "voluntary_ctxt_switches:\t31\n");

    ProcessTable table(root.path());
    for (int scan = 0; scan < 2; ++scan) {
        auto rows = table.scan();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].wakeups, 31u) << "scan " << scan;
    }
    EXPECT_GE(table.keptDescriptors(), 2u);

    write("status", "Name:\tlong\n");
    auto rows = table.scan();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].wakeups);
    EXPECT_EQ(rows[0].userTimeNanoseconds, ticks(3));
}

TEST(ProcessTable, ReadsThisMachine) {
    ProcessTable table;
    auto rows = table.scan();
    auto self = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.pid == ::getpid(); });
    ASSERT_NE(self, rows.end());
    EXPECT_FALSE(self->name.empty());
    EXPECT_TRUE(self->wakeups.has_value());
    EXPECT_TRUE(self->diskBytesRead.has_value());  // our own io file is always readable
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
}

}  // namespace
}  // namespace pylonix
