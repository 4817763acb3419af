/*
 * Drives DashboardReportCopy through a manual runner whose samples finish only when a test
 * completes them, with a clock the fixture controls. The fixture's dependencies record each report
 * build and each clipboard write or failure. The tests use these records to check which inputs a
 * report used, when it is dated, what counts as failure, and that only the newest copy lands.
 */
#include <gtest/gtest.h>

#include "support/DashboardFakes.h"
#include "UI/ViewModels/DashboardReportCopy.h"

using namespace pylonix;
using namespace pylonix::dashboard;
using namespace pylonix::dashboard::testing;

namespace {

struct CopyFixture : ::testing::Test {
    ManualRunner runner;
    // A fixed start time; each process sample moves it on by 0.35 s, so a report dated after the
    // sample reads 0.35 s later.
    Date clock = at(1'800'000'000);
    std::optional<ProTelemetrySnapshot> helper;
    std::vector<ProcessActivityInfo> processes{{3, "busy", 50, 0, 0, std::nullopt, 1}};
    std::string reportText = "{\"ok\": true}";
    struct Built {
        double interval;
        std::size_t processCount;
        bool hasHelper;
        Date generatedAt;
    };
    std::vector<Built> built;
    std::vector<std::string> clipboard;
    std::vector<std::string> failures;
    // Held by pointer so a test can destroy the copier while a sample is still pending.
    std::unique_ptr<DashboardReportCopy> copier;

    void SetUp() override {
        copier = std::make_unique<DashboardReportCopy>(DashboardReportCopy::Dependencies{
            runner,
            [this] {
                clock = addSeconds(clock, 0.35);  // the sample takes its time
                return processes;
            },
            [this] { return helper; },
            [this](const ReportInputs& in, const auto& procs, const auto& pro, Date generatedAt) {
                built.push_back({in.refreshInterval, procs.size(), pro.has_value(), generatedAt});
                return reportText;
            },
            [this] { return clock; }, [this](const std::string& text) { clipboard.push_back(text); },
            [this](const std::string& message) { failures.push_back(message); }});
    }
    // Lets the pending sample at index finish; index 1 is the later of two copies.
    void completeSample(std::size_t index = 0) { runner.complete(index); }
};

TEST_F(CopyFixture, ReportUsesTheClickInputsAndIsDatedAfterTheSample) {
    helper = ProTelemetrySnapshot{};
    copier->copy(ReportInputs{{}, {}, 3.5});
    EXPECT_TRUE(clipboard.empty());  // nothing until the sample is back
    completeSample();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].interval, 3.5);
    EXPECT_EQ(built[0].processCount, 1u);
    EXPECT_TRUE(built[0].hasHelper);
    EXPECT_EQ(built[0].generatedAt, addSeconds(at(1'800'000'000), 0.35));
    EXPECT_EQ(clipboard, std::vector<std::string>{reportText});
}

TEST_F(CopyFixture, HelperSnapshotIsTakenWhenTheCopyStarts) {
    copier->copy(ReportInputs{});
    helper = ProTelemetrySnapshot{};  // arrives while sampling
    completeSample();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_FALSE(built[0].hasHelper);
}

TEST_F(CopyFixture, AReportThatCannotBeWrittenLeavesTheClipboardAlone) {
    // Per this test, a builder that returns {} counts as a report that could not be written.
    reportText = "{}";
    copier->copy(ReportInputs{});
    completeSample();
    EXPECT_TRUE(clipboard.empty());
    EXPECT_EQ(failures, std::vector<std::string>{copyReportFailedMessage});
}

TEST_F(CopyFixture, OnlyTheLatestCopyIsAppliedAndNothingAfterClose) {
    copier->copy(ReportInputs{{}, {}, 1.0});
    copier->copy(ReportInputs{{}, {}, 2.0});
    completeSample(1);
    completeSample(0);  // the older copy finishes last: dropped
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].interval, 2.0);
    EXPECT_EQ(clipboard.size(), 1u);

    copier->copy(ReportInputs{});
    // After the copier is gone, completing its sample must not reach the clipboard.
    copier.reset();
    completeSample();
    EXPECT_EQ(clipboard.size(), 1u);
}

}  // namespace
