#pragma once
// The launch-at-login switch without its widget: it always ends showing the
// status the desktop reports, not what the user asked for.
#include <optional>
#include <string>

#include "Shared/LoginItemService.h"

namespace pylonix {

class LaunchAtLoginModel final {
public:
    // `service` must outlive the model.
    explicit LaunchAtLoginModel(LoginItemService& service) : service_(service) {}

    static bool countsAsEnabled(LoginItemStatus status);
    static std::string statusText(LoginItemStatus status);

    // The switch's state, read from the service when the view appears.
    void appear();
    // The switch's action: register or unregister, keep the error of a
    // failure (until the next success), then read the status again.
    void setLaunchAtLogin(bool enabled);

    bool isEnabled() const { return isEnabled_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    // Read afresh at every call, as the status may change outside the app.
    std::string statusText() const { return statusText(service_.status()); }

private:
    LoginItemService& service_;
    bool isEnabled_ = false;
    std::optional<std::string> errorMessage_;
};

}  // namespace pylonix
