// The diagnostics copy as the dashboard uses it: on the app's runner, whose
// samples may come back in any order, with the helper's snapshot of the click.
#include <gtest/gtest.h>

#include "support/DashboardFakes.h"
#include "UI/ViewModels/DiagnosticsCopy.h"
#include "support/DateArithmetic.h"

using namespace pylonix;
using namespace pylonix::dashboard;
using namespace pylonix::dashboard::testing;

namespace {

// Same shape as the report copy fixture, but DiagnosticsCopy gets an owner executor and the runner
// by pointer, takes the helper snapshot inside ReportInputs, and reports each outcome as a failed
// flag.
struct CopyFixture : ::testing::Test {
    QueueExecutor owner;
    ManualRunner runner;
    Date clock = at(1'800'000'000);
    std::vector<ProcessActivityInfo> processes{{3, "busy", 50, 0, 0, std::nullopt, 1}};
    // An optional report: resetting it makes the builder return nothing, which the copy treats as
    // failure.
    std::optional<std::string> reportText = "{\"ok\": true}";
    struct Built {
        double interval;
        std::size_t processCount;
        bool hasHelper;
        Date generatedAt;
    };
    std::vector<Built> built;
    std::vector<std::string> clipboard;
    std::vector<bool> outcomes;
    std::unique_ptr<DiagnosticsCopy> copier;

    void SetUp() override {
        copier = std::make_unique<DiagnosticsCopy>(
            owner, &runner,
            [this] {
                clock = addSeconds(clock, 0.35);  // the sample takes its time
                return processes;
            },
            [this](const ReportInputs& in, const auto& procs, Date generatedAt) {
                // hasHelper is read from the inputs the copy kept, not from the fixture, so it
                // shows which snapshot the build saw.
                built.push_back({in.refreshInterval, procs.size(), in.proTelemetry.has_value(), generatedAt});
                return reportText;
            },
            [this](const std::string& text) { clipboard.push_back(text); }, [this] { return clock; });
        // Each finished copy appends false on success or true on failure.
        copier->setOutcomeHandler([this](bool failed) { outcomes.push_back(failed); });
    }
    // Finishes the runner's pending sample at index; several may be pending at once.
    void completeSample(std::size_t index = 0) { runner.complete(index); }
};

TEST_F(CopyFixture, ReportUsesTheClickInputsAndIsDatedAfterTheSample) {
    copier->copy(ReportInputs{{}, {}, 3.5, ProTelemetrySnapshot{}});
    EXPECT_TRUE(clipboard.empty());  // nothing until the sample is back
    completeSample();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].interval, 3.5);
    EXPECT_EQ(built[0].processCount, 1u);
    EXPECT_TRUE(built[0].hasHelper);
    EXPECT_EQ(built[0].generatedAt, addSeconds(at(1'800'000'000), 0.35));
    EXPECT_EQ(clipboard, std::vector<std::string>{*reportText});
    EXPECT_EQ(outcomes, std::vector<bool>{false});
}

TEST_F(CopyFixture, HelperSnapshotIsTakenWhenTheCopyStarts) {
    ReportInputs inputs;
    copier->copy(inputs);
    // Changing the caller's inputs after copy() does not reach the build, so the copy holds its
    // own copy of them.
    inputs.proTelemetry = ProTelemetrySnapshot{};  // arrives while sampling
    completeSample();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_FALSE(built[0].hasHelper);
}

TEST_F(CopyFixture, AReportThatCannotBeWrittenLeavesTheClipboardAlone) {
    reportText.reset();
    copier->copy(ReportInputs{});
    completeSample();
    EXPECT_TRUE(clipboard.empty());
    // The failure shows only as the outcome flag; no clipboard write happens.
    EXPECT_EQ(outcomes, std::vector<bool>{true});
}

TEST_F(CopyFixture, OnlyTheLatestCopyIsAppliedAndNothingAfterClose) {
    // Two copies in flight; finishing the second first must make the first one's late result a
    // no-op.
    copier->copy(ReportInputs{{}, {}, 1.0, {}});
    copier->copy(ReportInputs{{}, {}, 2.0, {}});
    completeSample(1);
    completeSample(0);  // the older copy finishes last: dropped
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].interval, 2.0);
    EXPECT_EQ(clipboard.size(), 1u);

    copier->copy(ReportInputs{});
    // Destroying the copier with a sample pending leaves the clipboard at one write.
    copier.reset();
    completeSample();
    EXPECT_EQ(clipboard.size(), 1u);
}

}  // namespace
