#pragma once
// What the windows receive from the app: its long-lived objects, each living
// for the whole run on the GUI thread, and the app-level window actions.
#include <functional>

namespace pylonix {

class AppSettings;
class EngineSignals;
class LoginItemService;
class MetricsEngine;

struct AppContext {
    MetricsEngine& engine;
    EngineSignals& engineSignals;  // the engine's changes as coalesced signals
    AppSettings& settings;
    LoginItemService& loginItems;
    // The session recorder and the recording coordinator (with their signal
    // objects) join here once they exist.

    // Opens the dashboard, or brings it forward when it is open.
    std::function<void()> openDashboard;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

}  // namespace pylonix
