// What a user reads about three real kinds of machine (an Intel laptop, an AMD desktop, an
// Apple-silicon laptop running Linux) names this system's own sources, never the words of
// another platform, and leaves out readings the machine lacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CLI/Formatters/TableFormatter.h"
#include "Engine/LiveTelemetrySources.h"
#include "Sessions/Analysis/PowerSessionAnalysis.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Shared/JSONFormatter.h"
#include "UI/ViewModels/BatterySectionModel.h"
#include "UI/ViewModels/DropdownModel.h"
#include "UI/ViewModels/FanSectionModel.h"
#include "UI/ViewModels/LaunchAtLoginModel.h"
#include "UI/ViewModels/PowerAdvancedModel.h"
#include "UI/ViewModels/PowerSectionModel.h"
#include "UI/ViewModels/ThermalSectionModel.h"
#include "support/DateArithmetic.h"

namespace pylonix {
namespace {

// ANE: the other platform's neural engine, which no Linux energy counter reports.
const std::regex otherPlatform(
    R"(\bMac\b|macOS|menu bar|\.app\b|IOReport|SmartBattery|[Pp]owermetrics|sysmond|Activity Monitor|proc_pid_rusage|)"
    R"(\bANE\b)");

// Collects every text under check into one list, so the platform-word check and the must-show and
// must-not-show searches run over the same set.
struct Texts {
    std::vector<std::string> all;
    void add(const std::string& text) { all.push_back(text); }
    // An absent optional text adds nothing, so a reading the machine lacks leaves no empty entry
    // behind.
    void add(const std::optional<std::string>& text) {
        if (text) all.push_back(*text);
    }
};

// Every text the formatters and view models give for one polled state of the machine.
Texts textsFor(const SystemPowerState& state, const std::vector<SystemPowerState>& history) {
    Texts t;
    const TableFormatter table(false);
    // The table formatter is built without colour, so no escape codes sit inside the words the
    // checks search for.
    t.add(table.formatStatus(state));
    // Battery detail is asked for only when the state has a battery; a tree without one adds
    // nothing here.
    if (state.battery) t.add(table.formatBatteryDetail(*state.battery));
    t.add(JSONFormatter::formatState(state));
    t.add(JSONFormatter::formatSystemReport(state, history, 2.0, {}, std::nullopt, state.timestamp));

    // The same default-built session quick state is passed to each of the three dropdown models.
    const Dropdown::SessionQuickState idle;
    // The dropdown is built once per graph mode, since its hero lines, legend and empty-graph text
    // can differ by mode; all three sets go into the same list.
    for (const char* mode : {"power", "temperature", "network"}) {
        Dropdown::Settings settings;
        settings.menuGraphModeRaw = mode;
        const auto m = Dropdown::model({state, history, 0, 0, std::nullopt, settings, idle});
        for (const auto& line : m.hero.context) t.add(line.text);
        t.add(m.hero.figure.value);
        t.add(m.graph.legend);
        t.add(m.graph.emptyText);
        // Only the secondary cell is read here; its value, label and tooltip each go in as
        // separate texts.
        for (const auto* cell : {&m.secondaryCell}) {
            t.add(cell->value);
            t.add(cell->label);
            t.add(cell->tooltip);
        }
        // The battery cell is optional and is skipped when the model gives none.
        if (m.batteryCell) t.add(m.batteryCell->tooltip);
        for (const auto& line : m.fanCell.lines) t.add(line.text);
        for (const auto& item : m.sensorStrip) t.add(item.label);
    }

    const auto thermal = dashboard::thermalSectionModel(state.thermal, state.battery, state.sensors, false);
    t.add(thermal.representativeLabel);
    t.add(thermal.representativeNote);
    // Each sensor row's label is added on its own, so a sensor name carrying another platform's
    // words fails the pattern check.
    for (const auto& row : thermal.sensors) t.add(row.label);
    // Battery rows are joined as "label: value", so a must-show text may span both halves; each
    // tooltip is added separately.
    if (state.battery) {
        for (const auto& row : dashboard::batterySectionModel(*state.battery).rows) {
            t.add(row.label + ": " + row.value);
            t.add(row.toolTip);
        }
    }
    // An empty helper snapshot is passed, so the power texts are those built from the state and
    // history alone.
    const std::optional<ProTelemetrySnapshot> noHelper;
    // The same inputs, stamped with the reading's own time, feed both the power section and the
    // advanced metrics rows.
    const dashboard::PowerInputs power{state, history, noHelper, state.timestamp};
    const auto section = dashboard::powerSectionModel(power);
    t.add(section.title);
    t.add(section.summary);
    for (const auto& bar : section.bars) t.add(bar.label + " " + bar.valueText);
    for (const auto& row : dashboard::advancedMetricsModel(power, {}, std::nullopt).sourceRows)
        t.add(row.label + ": " + row.value);
    // Each fan row becomes one text of name, speed, minimum and maximum joined by spaces.
    for (const auto& row : dashboard::fanSectionModel(state.fans)) t.add(row.name + " " + row.rpmText + " " + row.minText + " " + row.maxText);
    return t;
}

// One fixture tree, with the substrings its texts must contain and those they must not.
struct Machine {
    const char* tree;
    std::vector<std::string> mustShow;     // the machine's own sources, as a user reads them
    std::vector<std::string> mustNotShow;  // readings it lacks, shown as zero
};

TEST(PlatformWords, WhatAUserReadsNamesThisMachinesSources) {
    // Each tree is checked three ways: no single text matches the other-platform pattern, every
    // must-show substring occurs somewhere in the joined texts, and no must-not-show substring
    // occurs anywhere.
    const std::vector<Machine> machines{
        {"sysfs-intel-laptop",
         {"CPU Package", "power_supply whole-system draw while unplugged", "RAPL: CPU "},
         {"Temp:", "Unknown", "ANE", "DRAM", "[0\u20130]"}},
        {"sysfs-amd-desktop",
         {"CPU Package", "GPU Junction", "No power reading: RAPL needs read access"},
         {"Collecting\u2026", "Collecting data", "[0\u20130]", "0 \u2026 0"}},
        {"sysfs-apple", {"Silicon Avg"}, {"ANE 0.0W"}},
        {"sysfs-desktop", {"RAPL silicon power", "CPU/GPU/DRAM energy model"}, {"Temp:"}},
    };
    for (const auto& machine : machines) {
        SCOPED_TRACE(machine.tree);
        // The sources take the fixture tree as their root, so every reading comes from that tree's
        // files.
        LiveTelemetrySources sources(std::string(PYLONIX_FIXTURES_DIR) + "/" + machine.tree);
        const SystemPowerState state = readSystemPowerState(sources);
        // The history is two copies of the one reading, so views that look at earlier samples have
        // some, with nothing changing between them.
        const auto texts = textsFor(state, {state, state});
        std::string joined;
        for (const auto& text : texts.all) {
            // Each text is matched on its own and printed when it fails; the joined copy serves
            // only the substring checks below.
            EXPECT_FALSE(std::regex_search(text, otherPlatform)) << text;
            joined += text + "\n";
        }
        // Substring checks run over all texts joined with newlines, so a word may come from any
        // formatter or model.
        for (const auto& word : machine.mustShow) EXPECT_THAT(joined, ::testing::HasSubstr(word));
        for (const auto& word : machine.mustNotShow) EXPECT_THAT(joined, ::testing::Not(::testing::HasSubstr(word)));
    }
}

// A session recorded on a desktop (RAPL only), as `session show --json --story` and the export
// give it: once with Pylonix's own processes leading the process scores, once with another.
TEST(PlatformWords, RecordedSessionsNameThisSystem) {
    // A desktop tree whose power comes from RAPL alone; every sample of both sessions is read from
    // it.
    LiveTelemetrySources sources(std::string(PYLONIX_FIXTURES_DIR) + "/sysfs-desktop");
    PowerSessionStore store("0.14.0", std::nullopt, true);
    // A fixed start, so both sessions record the same sample times on every run.
    const Date start = dateFromSecondsSinceEpoch(1'797'264'288);
    std::string joined;
    // Two sessions, each named for its process: one whose process row bears Pylonix's own name and
    // one that does not; their texts are all joined for the checks at the end.
    for (const char* process : {"pylonix", "bash"}) {
        SCOPED_TRACE(process);
        PowerSession session = store.startSession(process, PowerSessionSource::cli, 2, start);
        SystemPowerState state = readSystemPowerState(sources);
        ASSERT_TRUE(state.power);
        // Three samples 2 s apart, stamped at start, start + 2 s and start + 4 s, each carrying a
        // single process row.
        for (int i = 0; i < 3; ++i) {
            state.timestamp = start + std::chrono::seconds(2 * i);
            // The one process row has no energy estimate and an impact score of 10, so it alone
            // makes up the process scores.
            const ProcessActivityInfo row{.pid = 7, .name = process, .energyWattsEstimate = {}, .impactScore = 10};
            store.appendSample(session, state, {row}, std::nullopt);
        }
        // The stop comes 2 s after the last sample at 4 s, closing a 6 s session before the report
        // is read.
        store.stopSession(session, start + std::chrono::seconds(6));
        const PowerSessionReport report = store.report(session);
        Texts t;
        // The summary goes in as dumped JSON, so its keys as well as its values face the pattern
        // check.
        t.add(report.summary.toJson().dump());
        t.add(report.story().headline);
        for (const auto& episode : report.story().episodes) t.add(episode.phase + " " + episode.narrative);
        for (const auto& text : t.all) {
            EXPECT_FALSE(std::regex_search(text, otherPlatform)) << text;
            joined += text + "\n";
        }
    }
    // These are searched across both sessions' joined texts, so each may come from either run.
    EXPECT_THAT(joined, ::testing::HasSubstr("Grouped helper and /proc process scores"));
    EXPECT_THAT(joined, ::testing::HasSubstr("No large share of Pylonix's own processes"));
    EXPECT_THAT(joined, ::testing::HasSubstr("0m: RAPL silicon power"));
}

// Texts that depend on no machine: every launch-at-login status and each telemetry channel's name,
// meaning and caution.
TEST(PlatformWords, FixedTextsNameThisSystem) {
    Texts t;
    for (const auto status : {LoginItemStatus::enabled, LoginItemStatus::notRegistered,
                              LoginItemStatus::requiresApproval, LoginItemStatus::notFound, LoginItemStatus::unavailable})
        t.add(LaunchAtLoginModel::statusText(status));
    for (const auto& note : PowerSessionAnalysis::telemetryChannelNotes()) {
        t.add(note.channel);
        t.add(note.meaning);
        t.add(note.caution);
    }
    for (const auto& text : t.all) EXPECT_FALSE(std::regex_search(text, otherPlatform)) << text;
}

}  // namespace
}  // namespace pylonix
