#include "Platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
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

// A main thread that has not been scheduled in since the last scan (same run count in schedstat)
// and was not running then made no voluntary switch: its status file is not read again, so a
// changed count there shows only when one of those conditions no longer holds.
TEST(ProcessTable, SkipsTheStatusOfAThreadThatHasNotRunSinceTheLastScan) {
    struct Case {
        const char* name;
        const char* state;                     // in stat at the first scan
        std::optional<std::string> schedstat;  // at the first scan; absent: no such file
        std::optional<std::string> schedstatThen;
        std::uint64_t wakeupsThen;
    };
    const std::vector<Case> cases = {
        {"asleep, not scheduled in since", "S", "2000 300 57\n", "2000 300 57\n", 31},
        {"scheduled in since", "S", "2000 300 57\n", "2500 300 58\n", 40},
        {"running at the last scan", "R", "2000 300 57\n", "2000 300 57\n", 40},
        {"no run counts kept", "S", "0 0 0\n", "0 0 0\n", 40},
        {"no schedstat file", "S", std::nullopt, std::nullopt, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory root;
        const auto dir = root / "proc/7";
        std::filesystem::create_directories(dir);
        auto write = [&](const char* name, const std::optional<std::string>& text) {
            if (text)
                std::ofstream(dir / name, std::ios::trunc) << *text;
            else
                std::filesystem::remove(dir / name);
        };
        write("stat", std::string("7 (p7) ") + c.state + " 1 7 7 0 -1 0 0 0 0 0 3 4 0 0\n");
        write("status", "Name:\tp7\nvoluntary_ctxt_switches:\t31\n");
        write("schedstat", c.schedstat);
        ProcessTable table(root.path());
        ASSERT_EQ(table.scan().at(0).wakeups, 31u);

        write("status", "Name:\tp7\nvoluntary_ctxt_switches:\t40\n");
        write("schedstat", c.schedstatThen);
        const auto rows = table.scan();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].wakeups, c.wakeupsThen);
        EXPECT_EQ(rows[0].userTimeNanoseconds, ticks(3));
    }
}

// A process of one thread that has not been scheduled in since the last scan and was not running
// then has used no CPU time, moved no disk bytes and kept its name: the last reading stands and
// none of its files but schedstat is read again, so changed figures in the others show only when
// one of those conditions no longer holds.
TEST(ProcessTable, KeepsTheLastReadingOfASingleThreadProcessThatHasNotRunSinceTheLastScan) {
    struct Case {
        const char* name;
        const char* state;  // in stat at the first scan
        int threads;
        std::string schedstatThen;  // at the first scan: "2000 300 57"
        bool kept;                  // the first reading stands (else all is read anew)
        std::uint64_t wakeupsThen;
    };
    const std::vector<Case> cases = {
        {"one thread, asleep, not scheduled in since", "S", 1, "2000 300 57\n", true, 31},
        {"one thread, scheduled in since", "S", 1, "2500 300 58\n", false, 40},
        {"one thread, running at the last scan", "R", 1, "2000 300 57\n", false, 40},
        {"one thread, no run counts kept", "S", 1, "0 0 0\n", false, 40},
        // Another thread may have run: stat and io are read, the main thread's status is not.
        {"two threads, main one asleep", "S", 2, "2000 300 57\n", false, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory root;
        const auto dir = root / "proc/7";
        std::filesystem::create_directories(dir);
        auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::trunc) << text; };
        auto writeStat = [&](const char* name, const char* state, int user) {
            write("stat", std::string("7 (") + name + ") " + state + " 1 7 7 0 -1 0 0 0 0 0 " + std::to_string(user) +
                              " 4 0 0 20 0 " + std::to_string(c.threads) + " 0 5 0 0\n");
        };
        writeStat("p7", c.state, 3);
        write("status", "Name:\tp7\nvoluntary_ctxt_switches:\t31\n");
        write("io", "read_bytes: 100\nwrite_bytes: 200\n");
        write("schedstat", "2000 300 57\n");
        ManualClock clock;
        ProcessTable table(root.path(), clock);
        const auto first = table.scan();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].diskBytesRead, 100u);

        writeStat("q7", "S", 9);
        write("status", "Name:\tq7\nvoluntary_ctxt_switches:\t40\n");
        write("io", "read_bytes: 150\nwrite_bytes: 250\n");
        write("schedstat", c.schedstatThen);
        clock.advanceSeconds(0.35);
        const auto rows = table.scan();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, c.kept ? "p7" : "q7");
        EXPECT_EQ(rows[0].userTimeNanoseconds, ticks(c.kept ? 3 : 9));
        EXPECT_EQ(rows[0].diskBytesRead, c.kept ? 100u : 150u);
        EXPECT_EQ(rows[0].diskBytesWritten, c.kept ? 200u : 250u);
        EXPECT_EQ(rows[0].wakeups, c.wakeupsThen);
        EXPECT_EQ(rows[0].readAt, clock.monotonicNow());  // read now, whatever stood
    }
}

// A fake process whose name tells which pid its files were made for.
void addProcess(const std::filesystem::path& root, std::int32_t pid) {
    const auto dir = root / "proc" / std::to_string(pid);
    std::filesystem::create_directories(dir);
    const auto id = std::to_string(pid);
    std::ofstream(dir / "stat") << id << " (p" << id << ") S 1 1 1 0 -1 0 0 0 0 0 " << id << " 1 0 0\n";
    std::ofstream(dir / "status") << "Name:\tp" << id << "\nvoluntary_ctxt_switches:\t" << id << "\nnonvoluntary_ctxt_switches:\t0\n";
    std::ofstream(dir / "io") << "rchar: 0\nread_bytes: " << id << "\nwrite_bytes: 0\ncancelled_write_bytes: 0\n";
}

std::vector<std::string> namesOf(const std::vector<ProcessUsage>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(std::to_string(row.pid) + "=" + row.name);
    return names;
}

// Processes leaving, arriving before, between and after the kept ones: each row is read from its
// own files (a deleted fixture file stays readable through a kept descriptor, so a row paired
// with another process's files would show its name), and nothing is opened twice.
TEST(ProcessTable, FollowsProcessesThatComeAndGoBetweenScans) {
    testing::TemporaryDirectory root;
    for (int pid : {10, 20, 30}) addProcess(root.path(), pid);
    ProcessTable table(root.path());
    EXPECT_EQ(namesOf(table.scan()), (std::vector<std::string>{"10=p10", "20=p20", "30=p30"}));
    EXPECT_EQ(table.keptDescriptors(), 9u);

    std::filesystem::remove_all(root / "proc/20");
    for (int pid : {5, 25, 40}) addProcess(root.path(), pid);
    const auto rows = table.scan();
    EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"5=p5", "10=p10", "25=p25", "30=p30", "40=p40"}));
    EXPECT_EQ(rows[2].wakeups, 25u);
    EXPECT_EQ(rows[2].diskBytesRead, 25u);
    EXPECT_EQ(table.keptDescriptors(), 15u);

    // One process read on its own keeps its files for the next scan, which reuses them.
    addProcess(root.path(), 35);
    EXPECT_EQ(table.usage(35)->name, "p35");
    EXPECT_FALSE(table.usage(36));
    EXPECT_EQ(table.keptDescriptors(), 18u);
    EXPECT_EQ(table.scan().size(), 6u);
    EXPECT_EQ(table.keptDescriptors(), 18u);
}

// A second reading of the last scan's processes lists nothing: one started since is not read,
// one whose stat no longer reads is left out, and the others are read anew, ascending.
TEST(ProcessTable, RescanReadsTheProcessesOfTheLastScanAgain) {
    testing::TemporaryDirectory root;
    for (int pid : {10, 20, 30}) addProcess(root.path(), pid);
    ProcessTable table(root.path());
    EXPECT_TRUE(table.rescan().empty());  // no scan yet
    EXPECT_EQ(namesOf(table.scan()), (std::vector<std::string>{"10=p10", "20=p20", "30=p30"}));

    addProcess(root.path(), 15);
    std::ofstream(root / "proc/20/stat", std::ios::trunc) << "20 (p20) S 1\n";  // cut short
    std::ofstream(root / "proc/30/stat", std::ios::trunc) << "30 (renamed) S 1 1 1 0 -1 0 0 0 0 0 3 1 0 0\n";
    const auto again = table.rescan();
    EXPECT_EQ(namesOf(again), (std::vector<std::string>{"10=p10", "30=renamed"}));
    EXPECT_EQ(namesOf(table.scan()), (std::vector<std::string>{"10=p10", "15=p15", "30=renamed"}));
}

// A listing too long for one read of the directory is read whole, and again from the start.
// Long names that are not processes fill the reads with few entries.
TEST(ProcessTable, ListsMoreThanOneDirectoryReadHolds) {
    testing::TemporaryDirectory root;
    std::filesystem::create_directories(root / "proc");
    for (int i = 0; i < 200; ++i) std::ofstream(root / "proc" / (std::string(240, 'x') + std::to_string(i)));
    std::vector<std::int32_t> expected;
    for (int pid = 1; pid <= 100; ++pid) {
        std::filesystem::create_directory(root / "proc" / std::to_string(pid));
        expected.push_back(pid);
    }
    ProcessTable table(root.path());
    EXPECT_EQ(table.processIDs(), expected);
    std::filesystem::create_directory(root / "proc/101");
    expected.push_back(101);
    EXPECT_EQ(table.processIDs(), expected);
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
