#pragma once
// What the windows receive from the app: its long-lived objects, each living
// for the whole run on the GUI thread, and the app-level window actions.
#include <functional>

namespace pylonix {

class AppSettings;
class Clock;
class EngineSignals;
class LoginItemService;
class MetricsEngine;
class PowerSessionRecorder;
class RecordingSignals;
class SessionRecordingCoordinator;
namespace dashboard {
class BackgroundRunner;
}

struct AppContext {
    MetricsEngine& engine;
    EngineSignals& engineSignals;  // the engine's changes as coalesced signals
    AppSettings& settings;
    LoginItemService& loginItems;
    PowerSessionRecorder& recorder;
    SessionRecordingCoordinator& coordinator;
    RecordingSignals& recordingSignals;  // their changes as coalesced signals
    const Clock& clock;                  // "now" for starting and stopping sessions
    // The blocking work of every window; its results come back on the GUI
    // thread. Joined when the app ends, after the windows have gone.
    dashboard::BackgroundRunner& runner;

    // Opens the dashboard, or brings it forward when it is open.
    std::function<void()> openDashboard;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

}  // namespace pylonix
