/*
 * Maps the login-item service's status to the switch state and its explanation, and drives
 * registration. Both appear and setLaunchAtLogin read the status again at the end, so the switch
 * follows the service rather than the request.
 */
#include "UI/ViewModels/LaunchAtLoginModel.h"

namespace pylonix {

bool LaunchAtLoginModel::countsAsEnabled(LoginItemStatus status) {
    // A registration still awaiting approval counts as on, while the status text asks the user to
    // approve it.
    return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
}

std::string LaunchAtLoginModel::statusText(LoginItemStatus status) {
    switch (status) {
        case LoginItemStatus::notRegistered: return "Pylonix will not open automatically.";
        case LoginItemStatus::enabled: return "Pylonix will open automatically when you log in.";
        case LoginItemStatus::requiresApproval: return "Enable Pylonix in the desktop's autostart settings.";
        case LoginItemStatus::notFound: return "Install Pylonix before enabling launch at login.";
        // Unavailable, and any value outside the listed cases, falls through to the generic text
        // below.
        case LoginItemStatus::unavailable: break;
    }
    return "Launch-at-login status is unavailable.";
}

void LaunchAtLoginModel::appear() { isEnabled_ = countsAsEnabled(service_.status()); }

void LaunchAtLoginModel::setLaunchAtLogin(bool enabled) {
    // Whatever the call returns replaces the last error, so a later success clears an earlier
    // failure's message.
    errorMessage_ = enabled ? service_.registerApp() : service_.unregisterApp();
    isEnabled_ = countsAsEnabled(service_.status());
}

}  // namespace pylonix
