/*
 * Tests LaunchAtLoginModel against a scripted LoginItemService. They check the static mapping from
 * each LoginItemStatus to an enabled flag and a sentence, and that after registering or
 * unregistering the model shows the status the service reports rather than the one requested. They
 * also check that the enabled flag is read only on appear() or after a change, while statusText is
 * read afresh. FakeLoginItems counts calls and either applies a scripted status or returns a
 * scripted failure string.
 */
#include "UI/ViewModels/LaunchAtLoginModel.h"

#include <gtest/gtest.h>

#include <utility>

namespace pylonix {
namespace {

// A desktop whose answers the test scripts.
class FakeLoginItems final : public LoginItemService {
public:
    // The value status() returns; tests assign it directly to stand for changes made outside the
    // app.
    LoginItemStatus current = LoginItemStatus::notRegistered;
    // The status a successful registerApp leaves behind, so a test can make success land on
    // requiresApproval.
    LoginItemStatus afterRegister = LoginItemStatus::enabled;
    // When set, both register and unregister leave current untouched and return this text as the
    // error.
    std::optional<std::string> failure;
    int calls = 0;

    LoginItemStatus status() const override { return current; }
    std::optional<std::string> registerApp() override {
        ++calls;
        if (!failure) current = afterRegister;
        return failure;
    }
    std::optional<std::string> unregisterApp() override {
        ++calls;
        if (!failure) current = LoginItemStatus::notRegistered;
        return failure;
    }
};

TEST(LaunchAtLoginModel, StatusTextsAndWhatCountsAsEnabled) {
    const struct {
        LoginItemStatus status;
        bool enabled;
        const char* text;
    } cases[] = {
        {LoginItemStatus::notRegistered, false, "Pylonix will not open automatically."},
        {LoginItemStatus::enabled, true, "Pylonix will open automatically when you log in."},
        {LoginItemStatus::requiresApproval, true, "Enable Pylonix in the desktop's autostart settings."},
        {LoginItemStatus::notFound, false, "Install Pylonix before enabling launch at login."},
        {LoginItemStatus::unavailable, false, "Launch-at-login status is unavailable."},
    };
    for (const auto& c : cases) {
        // requiresApproval counts as enabled even though the app is not yet active.
        EXPECT_EQ(LaunchAtLoginModel::countsAsEnabled(c.status), c.enabled);
        EXPECT_EQ(LaunchAtLoginModel::statusText(c.status), c.text);
    }
}

TEST(LaunchAtLoginModel, ShowsTheReportedStatusNotTheRequest) {
    FakeLoginItems items;
    LaunchAtLoginModel model(items);
    model.appear();
    EXPECT_FALSE(model.isEnabled());

    // Refused: the error shows and the switch falls back to off.
    items.current = LoginItemStatus::notFound;
    items.failure = "The Pylonix executable was not found.";
    model.setLaunchAtLogin(true);
    EXPECT_FALSE(model.isEnabled());
    EXPECT_EQ(model.errorMessage(), "The Pylonix executable was not found.");
    EXPECT_EQ(model.statusText(), "Install Pylonix before enabling launch at login.");
    // Appearing again keeps the error.
    model.appear();
    EXPECT_TRUE(model.errorMessage());

    // Awaiting approval counts as on; the success clears the error.
    items.failure.reset();
    items.afterRegister = LoginItemStatus::requiresApproval;
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(model.isEnabled());
    // A later successful call clears the error that appear() kept.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.statusText(), "Enable Pylonix in the desktop's autostart settings.");

    model.setLaunchAtLogin(false);
    EXPECT_FALSE(model.isEnabled());
    // Three calls: the refused register, the successful register and the unregister; appear()
    // makes none.
    EXPECT_EQ(items.calls, 3);
}

TEST(LaunchAtLoginModel, ReadsTheStatusOnlyWhenShownOrChanged) {
    FakeLoginItems items;
    items.current = LoginItemStatus::enabled;
    LaunchAtLoginModel model(items);
    // The constructor does not query the service, so the flag stays false until appear().
    EXPECT_FALSE(model.isEnabled());  // not read before it appears
    model.appear();
    EXPECT_TRUE(model.isEnabled());
    items.current = LoginItemStatus::notRegistered;  // changed outside the app
    // The enabled flag still holds the value read at appear(); the outside change does not refresh
    // it.
    EXPECT_TRUE(model.isEnabled());
    EXPECT_EQ(model.statusText(), "Pylonix will not open automatically.");  // the text is read afresh
}

}  // namespace
}  // namespace pylonix
