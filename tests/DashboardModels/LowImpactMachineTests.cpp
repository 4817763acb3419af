// Low-impact mode as the popup and the dashboard show it, on the fixture
// machine trees read by the engine over the Linux readers: whether the
// machine has RAPL counters is what decides between "the setting skips them"
// and "there are none".
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/LiveTelemetrySources.h"
#include "Engine/MetricsEngine.h"
#include "UI/ViewModels/DashboardFrameModel.h"
#include "UI/ViewModels/DropdownGraph.h"
#include "UI/ViewModels/DropdownHero.h"
#include "UI/ViewModels/PowerSectionModel.h"
#include "Utilities/Executor.h"
#include "support/FixtureMachines.h"

using namespace pylonix;
using namespace std::chrono_literals;

namespace {

// What a person reads about the power on one machine, after two polls.
struct PowerTexts {
    std::string heroContext;  // Energy tab, beside the "—"
    std::string graphEmpty;   // Energy tab, in the graph's place
    bool powerSection = false;
    std::string sectionTitle;
    std::string sectionNote;

    bool operator==(const PowerTexts&) const = default;
};

void PrintTo(const PowerTexts& t, std::ostream* os) {
    *os << "{hero \"" << t.heroContext << "\", graph \"" << t.graphEmpty << "\", section " << t.powerSection
        << " \"" << t.sectionTitle << "\" note \"" << t.sectionNote << "\"}";
}

// The engine over `tree` with low-impact mode as given from its construction
// on (as the app sets it from the stored setting), polled twice.
PowerTexts readTexts(const std::string& tree, bool lowImpact) {
    QueueExecutor executor;
    MetricsEngine engine(2.0, 60, std::make_unique<LiveTelemetrySources>(fixtures::fixtureTree(tree)), executor);
    engine.setLowImpactMode(lowImpact);
    for (int poll = 0; poll < 2; ++poll) {
        bool done = false;
        engine.sampleAndPublish([&](const SystemPowerState&) { done = true; });
        EXPECT_TRUE(executor.runUntilForTesting([&] { return done; }, 30s));
    }
    const SystemPowerState& state = engine.currentState().get();
    const std::vector<SystemPowerState>& history = engine.history().get();

    PowerTexts texts;
    Dropdown::Settings settings;
    settings.lowImpactMode = lowImpact;
    const auto hero = Dropdown::heroModel(state, settings);
    if (!hero.context.empty()) texts.heroContext = hero.context.back().text;
    texts.graphEmpty = Dropdown::graphModel(state, history, settings).emptyText;
    texts.powerSection = dashboard::liveSections(state, {}).power;
    if (texts.powerSection) {
        const std::optional<ProTelemetrySnapshot> none;
        const auto section = dashboard::powerSectionModel({state, history, none, state.timestamp});
        texts.sectionTitle = section.title;
        texts.sectionNote = section.attributionNote;
    }
    return texts;
}

TEST(LowImpactMachines, TheCountersTheMachineHasDecideWhatIsSaid) {
    const std::string none = "No power reading on this machine";
    const std::string skipped = "Not read in low-impact mode";
    const struct {
        const char* tree;
        PowerTexts modeOn;  // on from the start
    } cases[] = {
        // No counters, no battery: no Power section, whatever the setting.
        {"sysfs-empty", {none, none, false, "", ""}},
        // No counters, a charging battery: its reading, and no word of the setting.
        {"sysfs-apple", {"Charging", "", true, "", "Component attribution unavailable for this source"}},
        // Counters, no battery: the section stays to say the setting skips them.
        {"sysfs-desktop", {skipped, skipped, true, skipped, ""}},
        // Counters and a battery: the battery's reading, the bars skipped by the setting.
        {"sysfs-intel-laptop", {"Battery draw", "", true, "", "CPU/GPU/DRAM power is not read in low-impact mode"}},
        // Counters only root may read: that, as with the mode off.
        {"sysfs-amd-desktop",
         {"No power reading: RAPL needs read access", "No power reading: RAPL needs read access", false, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        PowerTexts on = readTexts(c.tree, true);
        // The headline's own text and the graph filling up are not what this is about.
        if (c.modeOn.sectionTitle.empty()) on.sectionTitle.clear();
        if (c.modeOn.graphEmpty.empty()) on.graphEmpty.clear();
        EXPECT_EQ(on, c.modeOn);
    }
}

// A machine without counters reads the same with the mode on as off.
TEST(LowImpactMachines, WithoutCountersTheSettingChangesNothingSaid) {
    for (const char* tree : {"sysfs-empty", "sysfs-apple"}) {
        SCOPED_TRACE(tree);
        EXPECT_EQ(readTexts(tree, true), readTexts(tree, false));
    }
}

}  // namespace
