/*
 * Checks DiagnosticsCopy. A copy call keeps the inputs it was given, then samples processes and
 * formats the report as background work. It then writes the clipboard and reports the outcome on
 * the owner's executor. CopyRig implements BackgroundRunner by queuing work until runBackground,
 * and posts each completion to a QueueExecutor run by hand, so each test chooses when each side
 * proceeds. Its clock returns one more second per read, and its formatter records the interval and
 * date it was given.
 */
#include <chrono>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "UI/ViewModels/DiagnosticsCopy.h"
#include "support/DropdownFixtures.h"

namespace pylonix::Dropdown {
namespace {

using namespace std::chrono_literals;

// Background work held until the test runs it, reporting back through
// `owner`, and a clock that counts reads.
struct CopyRig final : dashboard::BackgroundRunner {
    QueueExecutor owner;
    std::deque<std::function<void()>> background;
    // Each job runs its work, then posts its completion to the owner, so results reach the
    // clipboard only when the owner's queue is run.
    void run(std::function<void()> work, std::function<void()> done) override {
        background.push_back([this, work = std::move(work), done = std::move(done)] {
            work();
            owner.post(done);
        });
    }
    std::vector<std::string> clipboard;
    std::vector<bool> outcomes;
    std::vector<double> formattedIntervals;
    std::vector<Date> reportDates;
    int samples = 0;
    int nowCalls = 0;
    bool formatterFails = false;

    std::unique_ptr<DiagnosticsCopy> make() {
        auto copy = std::make_unique<DiagnosticsCopy>(
            owner, this,
            [this] {
                ++samples;
                return std::vector<ProcessActivityInfo>{{101, "make", 50, 2, 0, std::nullopt, 1}};
            },
            [this](const ReportInputs& inputs, const std::vector<ProcessActivityInfo>& processes,
                   Date at) -> std::optional<std::string> {
                formattedIntervals.push_back(inputs.refreshInterval);
                reportDates.push_back(at);
                if (formatterFails) return std::nullopt;
                // The report names the history length and the first sampled process, so the
                // clipboard text shows which inputs were used.
                return "report " + std::to_string(inputs.history.size()) + " " + processes.at(0).name;
            },
            [this](const std::string& text) { clipboard.push_back(text); },
            [this] { return Date{} + std::chrono::seconds(++nowCalls); });
        copy->setOutcomeHandler([this](bool failed) { outcomes.push_back(failed); });
        return copy;
    }
    void runBackground() {
        while (!background.empty()) {
            auto work = std::move(background.front());
            background.pop_front();
            work();
        }
    }
};

TEST(DiagnosticsCopy, TakesInputsAtTheClickAndDatesTheReportAfterTheSample) {
    CopyRig rig;
    auto copy = rig.make();
    auto history = fixtures::history(fixtures::desktop, 3);
    ReportInputs inputs{history.back(), history, 2.5, {}};
    copy->copy(inputs);
    // Changing the inputs after the click must not reach the report, which still gets 2.5.
    inputs.refreshInterval = 9;  // later changes do not reach the report
    EXPECT_EQ(rig.samples, 0);  // nothing ran on the owner's thread
    EXPECT_EQ(rig.nowCalls, 0);

    rig.runBackground();
    EXPECT_EQ(rig.samples, 1);
    EXPECT_TRUE(rig.clipboard.empty());  // the clipboard is written on the owner's thread
    rig.owner.runPendingForTesting();
    EXPECT_EQ(rig.clipboard, std::vector<std::string>{"report 3 make"});
    EXPECT_EQ(rig.formattedIntervals, std::vector<double>{2.5});
    // The clock was read once, during background work, after the sample had been taken.
    EXPECT_EQ(rig.reportDates, std::vector<Date>{Date{} + 1s});
    EXPECT_EQ(rig.outcomes, std::vector<bool>{false});
}

TEST(DiagnosticsCopy, AFailedReportLeavesTheClipboardAlone) {
    CopyRig rig;
    rig.formatterFails = true;
    auto copy = rig.make();
    copy->copy({SystemPowerState{}, {}, 2, {}});
    rig.runBackground();
    rig.owner.runPendingForTesting();
    EXPECT_TRUE(rig.clipboard.empty());
    // A formatter returning nothing yields a failed outcome (true) and no clipboard text.
    EXPECT_EQ(rig.outcomes, std::vector<bool>{true});
}

TEST(DiagnosticsCopy, OnlyTheLatestClickIsApplied) {
    CopyRig rig;
    auto copy = rig.make();
    copy->copy({SystemPowerState{}, {}, 1, {}});
    copy->copy({SystemPowerState{}, {SystemPowerState{}}, 2, {}});
    rig.runBackground();
    rig.owner.runPendingForTesting();
    // Both clicks sampled, but only the second result, with one history entry and interval 2, was
    // written.
    EXPECT_EQ(rig.samples, 2);
    EXPECT_EQ(rig.clipboard, std::vector<std::string>{"report 1 make"});
    EXPECT_EQ(rig.formattedIntervals, std::vector<double>{2});
}

TEST(DiagnosticsCopy, AResultArrivingAfterTheViewWentIsDropped) {
    CopyRig rig;
    auto copy = rig.make();
    copy->copy({SystemPowerState{}, {}, 2, {}});
    rig.runBackground();
    // Destroying the copy before the owner runs its queue drops the pending completion: no
    // clipboard text and no outcome.
    copy.reset();
    rig.owner.runPendingForTesting();
    EXPECT_TRUE(rig.clipboard.empty());
    EXPECT_TRUE(rig.outcomes.empty());
}

TEST(DiagnosticsCopy, OwnWorkerThreadSamplesOffTheOwnersThread) {
    QueueExecutor owner;
    std::thread::id samplerThread;
    std::vector<std::string> clipboard;
    {
        // With an empty runner, the sampling runs on a worker thread of the copy's own, as the
        // thread id checked below shows.
        DiagnosticsCopy copy(
            owner, {},
            [&] {
                samplerThread = std::this_thread::get_id();
                return std::vector<ProcessActivityInfo>{};
            },
            [](const ReportInputs&, const std::vector<ProcessActivityInfo>& p, Date) -> std::optional<std::string> {
                return "{\"processes\":" + std::to_string(p.size()) + "}";
            },
            [&](const std::string& text) { clipboard.push_back(text); });
        copy.copy({SystemPowerState{}, {}, 2, {}});
        // Runs the owner's queue until the clipboard is filled or five seconds pass.
        ASSERT_TRUE(owner.runUntilForTesting([&] { return !clipboard.empty(); }, 5s));
    }
    EXPECT_NE(samplerThread, std::this_thread::get_id());
    EXPECT_EQ(clipboard, std::vector<std::string>{"{\"processes\":0}"});
}

}  // namespace
}  // namespace pylonix::Dropdown
