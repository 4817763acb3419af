#include "Services/ProcessActivityService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <future>
#include <limits>
#include <unistd.h>

#include "support/ManualClock.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using namespace std::chrono_literals;

constexpr auto t0 = std::chrono::nanoseconds(5'000'000'000);

ProcessSample sample(std::int32_t pid, std::uint64_t cpuNs, std::uint64_t wakeups = 0, std::uint64_t disk = 0,
                     std::uint64_t energyNj = 0, std::chrono::nanoseconds at = t0) {
    return {pid, "p" + std::to_string(pid), cpuNs, wakeups, disk, energyNj, at};
}

// The previous scan at t0 (all counters 0) and the current one `elapsed` later.
std::vector<ProcessActivityInfo> rankOne(const ProcessSample& current, double elapsed = 0.35) {
    auto earlier = sample(current.pid, 0);
    auto later = current;
    later.readAt = t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(elapsed));
    return ProcessActivityService::rank({earlier}, {later}, 5, 0.35);
}

TEST(ProcessActivityRanking, ScoresFollowTheFormula) {
    struct Case {
        const char* what;
        ProcessSample current;
        double cpu, wakeups, disk, score;
        std::optional<double> watts;
    };
    const Case cases[] = {
        {"0.07 s CPU in 0.35 s", sample(1, 70'000'000), 20, 0, 0, 20, {}},
        {"wakeups and disk capped", sample(1, 0, 350, 175'000'000), 0, 1000, 500e6, 200, {}},
        {"energy term capped", sample(1, 0, 0, 0, 5'250'000'000), 0, 0, 0, 100, 15},
        {"energy term below cap", sample(1, 0, 0, 0, 350'000'000), 0, 0, 0, 10, 1},
        {"just above threshold", sample(1, 175'350), 0.0501, 0, 0, 0.0501, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ranked = rankOne(c.current);
        ASSERT_EQ(ranked.size(), 1u);
        EXPECT_NEAR(ranked[0].cpuPercent, c.cpu, 1e-9);
        EXPECT_NEAR(ranked[0].wakeupsPerSecond, c.wakeups, 1e-6);
        EXPECT_NEAR(ranked[0].diskBytesPerSecond, c.disk, 1e-3);
        EXPECT_NEAR(ranked[0].impactScore, c.score, 1e-9);
        EXPECT_EQ(ranked[0].energyWattsEstimate.has_value(), c.watts.has_value());
        if (c.watts) {
            EXPECT_NEAR(*ranked[0].energyWattsEstimate, *c.watts, 1e-9);
        }
        EXPECT_EQ(ranked[0].id(), 1);
        EXPECT_EQ(ranked[0].name, "p1");
    }
}

TEST(ProcessActivityRanking, ScoreOfExactlyTheThresholdIsDropped) {
    // One wake-up in 4 s: 0.25/s x 0.2 = 0.05.
    EXPECT_TRUE(rankOne(sample(1, 0, 1), 4.0).empty());
    EXPECT_TRUE(rankOne(sample(1, 0)).empty());
}

TEST(ProcessActivityRanking, RatesUseTheMeasuredTimeBetweenReads) {
    // 0.1 s of CPU over a measured 0.5 s is 20 %, whatever the nominal window.
    auto ranked = rankOne(sample(1, 100'000'000), 0.5);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_NEAR(ranked[0].cpuPercent, 20, 1e-9);

    // Two reads at the same instant fall back to the window.
    auto same = ProcessActivityService::rank({sample(1, 0)}, {sample(1, 35'000'000)}, 5, 0.35);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_NEAR(same[0].cpuPercent, 10, 1e-9);
}

TEST(ProcessActivityRanking, BackwardOrUnknownCountersCountZero) {
    auto earlier = sample(1, 500, 100, 100);
    auto later = sample(1, 70'000'000, 50, 10, 0, t0 + 350ms);  // wake-ups and disk went down
    auto ranked = ProcessActivityService::rank({earlier}, {later}, 5, 0.35);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].wakeupsPerSecond, 0);
    EXPECT_EQ(ranked[0].diskBytesPerSecond, 0);

    // A counter readable only in the second scan (credentials changed) says nothing.
    auto unknown = sample(2, 0);
    unknown.wakeups.reset();
    unknown.diskBytes.reset();
    EXPECT_TRUE(ProcessActivityService::rank({unknown}, {sample(2, 0, 1'000'000, 1'000'000'000, 0, t0 + 350ms)}, 5, 0.35)
                    .empty());
}

TEST(ProcessActivityRanking, MatchesByPidSortsStablyAndHonoursTheLimit) {
    const auto later = t0 + 1s;
    std::vector<ProcessSample> previous{sample(9, 0), sample(3, 0), sample(5, 0), sample(7, 0)};  // any order
    std::vector<ProcessSample> current{
        sample(3, 100'000'000, 0, 0, 0, later),  // 10
        sample(4, 900'000'000, 0, 0, 0, later),  // new: not in the first scan
        sample(5, 500'000'000, 0, 0, 0, later),  // 50
        sample(7, 100'000'000, 0, 0, 0, later),  // 10, after 3
        sample(9, 0, 0, 0, 0, later),            // idle
    };
    auto pids = [](const std::vector<ProcessActivityInfo>& rows) {
        std::vector<std::int32_t> out;
        for (const auto& r : rows) out.push_back(r.pid);
        return out;
    };
    EXPECT_EQ(pids(ProcessActivityService::rank(previous, current, 10, 1)), (std::vector<std::int32_t>{5, 3, 7}));
    EXPECT_EQ(pids(ProcessActivityService::rank(previous, current, 2, 1)), (std::vector<std::int32_t>{5, 3}));
    EXPECT_TRUE(ProcessActivityService::rank(previous, current, 0, 1).empty());
    EXPECT_TRUE(ProcessActivityService::rank(previous, current, -3, 1).empty());
}

TEST(ProcessActivityRanking, WindowIsBoundedAndNeverNaN) {
    EXPECT_EQ(ProcessActivityService::effectiveWindow(0.35), 0.35);
    EXPECT_EQ(ProcessActivityService::effectiveWindow(0), 0.1);
    EXPECT_EQ(ProcessActivityService::effectiveWindow(-5), 0.1);
    EXPECT_EQ(ProcessActivityService::effectiveWindow(std::nan("")), 0.1);
    EXPECT_EQ(ProcessActivityService::effectiveWindow(std::numeric_limits<double>::infinity()), 3600);
}

// A fake proc tree the test can change while the sampler waits.
class FakeProcTree {
public:
    FakeProcTree() : root_(std::filesystem::temp_directory_path() / ("pylonix-proc-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root_);
    }
    ~FakeProcTree() { std::filesystem::remove_all(root_); }

    void set(int pid, const std::string& name, std::uint64_t utimeTicks, std::uint64_t voluntary, std::uint64_t readBytes) {
        auto dir = root_ / "proc" / std::to_string(pid);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "stat") << pid << " (" << name << ") S 1 1 1 0 -1 0 0 0 0 0 " << utimeTicks
                                    << " 0 0 0 20 0 1 0 5 0 0\n";
        std::ofstream(dir / "status") << "Name:\t" << name << "\nvoluntary_ctxt_switches:\t" << voluntary
                                      << "\nnonvoluntary_ctxt_switches:\t0\n";
        std::ofstream(dir / "io") << "read_bytes: " << readBytes << "\nwrite_bytes: 0\n";
    }
    void remove(int pid) { std::filesystem::remove_all(root_ / "proc" / std::to_string(pid)); }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

TEST(ProcessActivityService, SamplesTwoScansAWindowApart) {
    const std::uint64_t hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    FakeProcTree tree;
    tree.set(10, "busy", 0, 0, 0);
    tree.set(20, "waker", 0, 100, 0);
    tree.set(30, "leaving", 0, 0, 0);
    tree.set(40, "idle", 5, 5, 5);

    ManualClock clock;
    ProcessActivityService service(tree.root(), clock);
    auto result = std::async(std::launch::async, [&] { return service.sampleTopProcesses(5, 0.5); });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    EXPECT_EQ(clock.nextDeadline(), clock.continuousNow() + 500ms);

    tree.set(10, "busy", hz / 4, 0, 2'000'000);  // 0.25 s CPU, 2 MB read
    tree.set(20, "waker", 0, 300, 0);           // 200 wake-ups
    tree.remove(30);
    tree.set(50, "newcomer", hz, 0, 0);
    clock.advance(500ms);
    auto top = result.get();

    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name, "waker");
    EXPECT_EQ(top[0].pid, 20);
    EXPECT_NEAR(top[0].wakeupsPerSecond, 400, 1e-9);
    EXPECT_NEAR(top[0].impactScore, 80, 1e-9);
    EXPECT_EQ(top[1].name, "busy");
    EXPECT_NEAR(top[1].cpuPercent, 50, 1e-9);
    EXPECT_NEAR(top[1].diskBytesPerSecond, 4e6, 1e-6);
    EXPECT_NEAR(top[1].impactScore, 52, 1e-9);
    EXPECT_FALSE(top[1].energyWattsEstimate);
}

TEST(ProcessActivityService, AStopDuringTheWindowGivesNothing) {
    FakeProcTree tree;
    tree.set(10, "busy", 0, 0, 0);
    ManualClock clock;  // never advanced: only the stop can end the window
    ProcessActivityService service(tree.root(), clock);
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] { return service.sampleTopProcesses(5, 60, stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    stop.request_stop();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get().empty());
}

TEST(ProcessActivityService, EmptyTableOrNoLimitReturnsAtOnce) {
    ManualClock clock;  // nobody advances it: a sleep would hang the test
    EXPECT_TRUE(ProcessActivityService("/nonexistent/pylonix-root", clock).sampleTopProcesses(5, 0.35).empty());
    EXPECT_TRUE(ProcessActivityService("/", clock).sampleTopProcesses(0, 0.35).empty());
    EXPECT_TRUE(ProcessActivityService("/", clock).sampleTopProcesses(-1, 0.35).empty());
}

// A process's CPU time in ticks moved on by `ticks`, in place in its stat line (the utime field).
void addUserTicks(const std::filesystem::path& root, int pid, std::uint64_t ticks) {
    const auto path = root / "proc" / std::to_string(pid) / "stat";
    std::string line;
    std::getline(std::ifstream(path), line);
    const auto afterName = line.rfind(')') + 1;
    std::istringstream fields(line.substr(afterName));
    std::vector<std::string> tokens{std::istream_iterator<std::string>(fields), {}};
    tokens.at(11) = std::to_string(std::stoull(tokens.at(11)) + ticks);  // utime: the 12th after the name
    std::string rewritten = line.substr(0, afterName);
    for (const auto& token : tokens) rewritten += " " + token;
    std::ofstream(path, std::ios::trunc) << rewritten << "\n";
}

void setVoluntarySwitches(const std::filesystem::path& root, int pid, std::uint64_t count) {
    std::ofstream(root / "proc" / std::to_string(pid) / "status", std::ios::trunc)
        << "Name:\tmy (odd) name\nvoluntary_ctxt_switches:\t" << count << "\nnonvoluntary_ctxt_switches:\t900\n";
}

// The dashboard's loop over a copy of proc-basic: a pass after the first reads each process once,
// waits for nothing and ranks over the time since the pass before; a first pass, and one after a
// pass that read nothing, take a window of their own.
TEST(ProcessActivityService, APassAfterTheFirstRanksSinceThePreviousPassWithoutAWindow) {
    const auto hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    const std::string fixture = std::string(PYLONIX_FIXTURES_DIR) + "/proc-basic";
    testing::TemporaryDirectory root;
    std::filesystem::copy(fixture, root.path(), std::filesystem::copy_options::recursive);
    const auto percent = [&](std::uint64_t ticks, double seconds) { return static_cast<double>(ticks) / hz / seconds * 100; };

    ManualClock clock;
    ProcessActivityService service(root.path(), clock);
    // A window's sleep returns at once with the clock at its end, and counts: a pass that waits shows.
    std::function<void()> duringWindow;
    clock.jumpOnSleep([&] {
        if (duringWindow) std::exchange(duringWindow, nullptr)();
    });
    const auto names = [](const std::vector<ProcessActivityInfo>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.name);
        return out;
    };

    // The first pass: systemd's 7 ticks within the 0.35 s window.
    duringWindow = [&] { addUserTicks(root.path(), 1, 7); };
    auto top = service.sampleTopProcessesSincePreviousPass(5, 0.35, true);
    EXPECT_EQ(clock.sleepCount(), 1u);
    ASSERT_EQ(names(top), std::vector<std::string>{"systemd"});
    EXPECT_NEAR(top[0].cpuPercent, percent(7, 0.35), 1e-9);

    // The pause: one second of CPU and 400 wake-ups for 42; a process starts, with no reading to
    // measure it from yet.
    clock.advanceSeconds(2);
    addUserTicks(root.path(), 42, hz);
    setVoluntarySwitches(root.path(), 42, 405);
    std::filesystem::copy(root / "proc/88", root / "proc/120");
    top = service.sampleTopProcessesSincePreviousPass(5, 0.35, false);
    EXPECT_EQ(clock.sleepCount(), 1u) << "a pass after the first waited for a window of its own";
    ASSERT_EQ(names(top), std::vector<std::string>{"my (odd) name"});
    EXPECT_NEAR(top[0].cpuPercent, 50, 1e-9);
    EXPECT_NEAR(top[0].wakeupsPerSecond, 200, 1e-9);
    EXPECT_NEAR(top[0].impactScore, 90, 1e-9);

    // The newcomer is ranked from its first reading.
    clock.advanceSeconds(2.5);
    addUserTicks(root.path(), 120, hz / 2);
    top = service.sampleTopProcessesSincePreviousPass(5, 0.35, false);
    EXPECT_EQ(clock.sleepCount(), 1u);
    ASSERT_EQ(names(top), std::vector<std::string>{"PID 120"});
    EXPECT_NEAR(top[0].cpuPercent, percent(hz / 2, 2.5), 1e-9);

    // A pass that reads nothing leaves nothing to measure from: the next takes a window.
    const auto moveAll = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::create_directories(to);
        for (const auto& entry : std::filesystem::directory_iterator(from))
            std::filesystem::rename(entry.path(), to / entry.path().filename());
    };
    moveAll(root / "proc", root / "away");  // the listing, through its kept descriptor, comes back empty
    EXPECT_TRUE(service.sampleTopProcessesSincePreviousPass(5, 0.35, false).empty());
    moveAll(root / "away", root / "proc");
    clock.advanceSeconds(2);
    addUserTicks(root.path(), 42, hz);  // before the window: not in it
    duringWindow = [&] { addUserTicks(root.path(), 1, 7); };
    top = service.sampleTopProcessesSincePreviousPass(5, 0.35, false);
    EXPECT_EQ(clock.sleepCount(), 2u);
    ASSERT_EQ(names(top), std::vector<std::string>{"systemd"});

    // A loop started again measures afresh, though a reading is at hand.
    clock.advanceSeconds(60);
    addUserTicks(root.path(), 42, hz);
    top = service.sampleTopProcessesSincePreviousPass(5, 0.35, true);
    EXPECT_EQ(clock.sleepCount(), 3u);
    EXPECT_TRUE(top.empty());
}

TEST(ProcessActivityService, SamplesThisMachine) {
    auto top = ProcessActivityService().sampleTopProcesses(5, 0.1);
    EXPECT_LE(top.size(), 5u);
    for (std::size_t i = 0; i < top.size(); ++i) {
        EXPECT_GT(top[i].impactScore, 0.05);
        EXPECT_TRUE(std::isfinite(top[i].impactScore));
        if (i > 0) {
            EXPECT_GE(top[i - 1].impactScore, top[i].impactScore);
        }
    }
}

}  // namespace
}  // namespace pylonix
