/*
 * Checks the session block and copy button view models against fixed inputs: an idle state, three
 * recording states, a session recorded by another process, error text cut to two lines, and the
 * copy button's normal and failed looks. Each test builds a SessionQuickState or a failure flag,
 * calls sessionBlock or copyButton, and compares the resulting titles, icons, figures and tones
 * field by field.
 */
#include <gtest/gtest.h>

#include "UI/ViewModels/DropdownControls.h"

namespace pylonix::Dropdown {
namespace {

TEST(DropdownSessionBlock, IdleRecordingAndSegmented) {
    SessionQuickState idle;
    auto block = sessionBlock(idle);
    EXPECT_FALSE(block.recording);
    EXPECT_EQ(block.buttonTitle, "Start");
    EXPECT_EQ(block.buttonIcon, "play.fill");
    EXPECT_EQ(block.hint, "Quick-start a named benchmark from the dashboard, or start now with an automatic title.");
    EXPECT_TRUE(block.figures.empty());
    EXPECT_FALSE(block.error);

    // The cases share one recording state of 65 seconds, which formats as "1m 5s"; only the
    // average power, energy and segment count change. With one segment, 12.34 W prints as "12.3W
    // avg" and 0.0456 Wh as "0.046Wh". Missing samples print "--" in place of each number, and two
    // segments replace both numbers with "segmented".
    const struct {
        const char* name;
        std::optional<double> average;
        std::optional<double> energy;
        std::size_t segments;
        std::vector<std::string> figures;
    } cases[] = {
        {"no power samples yet", std::nullopt, std::nullopt, 0, {"1m 5s", "avg --", "Wh --"}},
        {"one segment", 12.34, 0.0456, 1, {"1m 5s", "12.3W avg", "0.046Wh"}},
        {"two segments", 12.34, 0.0456, 2, {"1m 5s", "segmented"}},
    };
    // block still holds the idle result, so each pass overwrites it and every field checked below
    // comes from the recording state.
    for (const auto& c : cases) {
        SessionQuickState recording{"Power Session Dec 14", 65, c.average, c.energy, c.segments, std::nullopt};
        block = sessionBlock(recording);
        EXPECT_TRUE(block.recording);
        EXPECT_EQ(block.buttonTitle, "Stop");
        EXPECT_EQ(block.buttonIcon, "stop.fill");
        EXPECT_EQ(block.title, "Power Session Dec 14");
        EXPECT_EQ(block.figures, c.figures) << c.name;
        EXPECT_TRUE(block.hint.empty());
    }
}

// A session another process records is shown with its progress, and the
// button stays Start: this app never stops someone else's recording.
TEST(DropdownSessionBlock, ASessionRecordedElsewhereIsFollowedNotStopped) {
    SessionQuickState elsewhere;
    elsewhere.activeTitle = "Terminal run";
    elsewhere.durationSeconds = 125;
    elsewhere.recordedElsewhereBy = "cli";
    elsewhere.sampleCount = 61;
    const auto block = sessionBlock(elsewhere);
    EXPECT_TRUE(block.recording);
    EXPECT_EQ(block.buttonTitle, "Start");
    EXPECT_EQ(block.buttonIcon, "play.fill");
    EXPECT_EQ(block.title, "Terminal run");
    EXPECT_EQ(block.figures, (std::vector<std::string>{"2m 5s", "61 samples", "recording elsewhere (cli)"}));
}

// Errors of one or two lines are shown whole; the four-line error keeps "one\ntwo" and drops the
// rest.
TEST(DropdownSessionBlock, ErrorKeepsItsFirstTwoLines) {
    const struct {
        const char* error;
        const char* shown;
    } cases[] = {{"disk I/O error", "disk I/O error"},
                 {"one\ntwo", "one\ntwo"},
                 {"one\ntwo\nthree\nfour", "one\ntwo"}};
    for (const auto& c : cases) {
        SessionQuickState state;
        state.lastError = c.error;
        EXPECT_EQ(sessionBlock(state).error, c.shown);
    }
}

// A failed copy changes the icon and the tone to orange; the tooltip is checked only in the normal
// state.
TEST(DropdownCopyButton, MarksAFailedCopy) {
    EXPECT_EQ(copyButton(false).icon, "doc.on.doc");
    EXPECT_EQ(copyButton(false).tooltip, "Copy JSON Report");
    EXPECT_EQ(copyButton(false).tone, Tone::secondary);
    EXPECT_EQ(copyButton(true).icon, "exclamationmark.triangle.fill");
    EXPECT_EQ(copyButton(true).tone, Tone::orange);
}

}  // namespace
}  // namespace pylonix::Dropdown
