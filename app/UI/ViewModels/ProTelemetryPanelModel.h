#pragma once
// The dashboard's "Pro Telemetry" panel: the privileged helper's status,
// its installation, the "Enabled" setting and the 10 s sampling loop. All
// state lives on the owner's (GUI) thread; blocking helper calls run on the
// background runner, which reports back on that thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "Models/HelperStatus.h"
#include "Models/ProTelemetrySnapshot.h"
#include "Services/ProTelemetryService.h"
#include "UI/ViewModels/DashboardTasks.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

inline constexpr double proTelemetryLoopPeriod = 10.0;  // seconds

std::string helperStatusTitle(const std::optional<HelperStatus>& status);
std::string helperStatusDetail(const std::optional<HelperStatus>& status);
bool helperIsReady(const std::optional<HelperStatus>& status);

// The dashboard's one message line. The severity is decided where the
// message is made, never guessed from its words.
enum class MessageSeverity { information, error };
struct PanelMessage {
    std::string text;
    MessageSeverity severity = MessageSeverity::information;
    bool operator==(const PanelMessage&) const = default;
};
Tone messageTone(MessageSeverity severity);  // error orange, information secondary

// What the panel's widgets show.
struct ProTelemetryPanelView {
    std::string title;
    std::string detail;
    bool toggleEnabled = false;  // the "Enabled" switch can be used
    std::string installTitle;    // "Install Helper" / "Installing..."
    bool installEnabled = true;
    bool refreshEnabled = true;
    std::optional<Date> lastSampleAt;  // "Last sample <time>"
    std::optional<PanelMessage> message;
};

class ProTelemetryPanel final {
public:
    struct Dependencies {
        BackgroundRunner& runner;
        std::unique_ptr<DelayTimer> loopTimer;
        // Blocking helper calls.
        std::function<HelperStatus()> readHelperStatus;
        std::function<HelperInstallResult(const std::string&)> installHelper;
        // The helper program shipped with the app; absent when missing.
        std::function<std::optional<std::string>()> bundledHelperPath;
        // One fresh helper sample through the recording coordinator; `done`
        // is called on the owner's thread (no snapshot when the setting is off).
        std::function<void(std::function<void(std::optional<ProTelemetrySnapshot>)> done)> sampleNow;
        // The `proTelemetryEnabled` setting.
        std::function<bool()> isEnabled;
        std::function<void(bool)> setEnabled;
        // Told after every change of the panel's state.
        std::function<void()> changed;
    };

    explicit ProTelemetryPanel(Dependencies deps);
    // Calls still running are dropped when they return.
    ~ProTelemetryPanel();
    ProTelemetryPanel(const ProTelemetryPanel&) = delete;
    ProTelemetryPanel& operator=(const ProTelemetryPanel&) = delete;

    // Reads the status in the background. A result is applied only when no
    // later read has been applied; a helper that is not ready turns the
    // setting off.
    void refreshHelperStatus();
    // The "Refresh" button: a status read, plus one sample while enabled.
    // Ignored while an installation runs.
    void refresh();
    // The install button.
    void installHelper();
    // The loop keyed on the setting: call on appearance and whenever the
    // setting changes. Ends the running loop (its pass in flight writes
    // nothing) and, when the setting is on, samples at once and then every
    // 10 s after each sample returns.
    void restartLoop();
    // The view went away.
    void stopLoop();

    // Also used by the session panel's export failures.
    void showMessage(PanelMessage message);

    const std::optional<HelperStatus>& helperStatus() const { return helperStatus_; }
    const std::optional<PanelMessage>& message() const { return message_; }
    bool isInstallingForTesting() const { return installing_; }
    bool isLoopRunningForTesting() const { return loopRunning_; }

    ProTelemetryPanelView view(const std::optional<ProTelemetrySnapshot>& latest) const;

private:
    struct Token {
        ProTelemetryPanel* panel;  // cleared by the destructor; owner thread only
    };
    // Runs `job` in the background and `then` with its result on the owner
    // thread, unless the panel is gone by then.
    template <class Result, class Job, class Then>
    void inBackground(Job job, Then then);
    void applyStatus(unsigned long request, HelperStatus status);
    void loopPass(unsigned generation);
    void notify();

    Dependencies deps_;
    std::shared_ptr<Token> token_;
    std::optional<HelperStatus> helperStatus_;
    std::optional<PanelMessage> message_;
    bool installing_ = false;
    unsigned long statusRequests_ = 0;  // numbers handed to status reads
    unsigned long appliedStatus_ = 0;   // number of the status shown
    unsigned loopGeneration_ = 0;
    bool loopRunning_ = false;
};

}  // namespace pylonix::dashboard
