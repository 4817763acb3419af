#pragma once
// What the dashboard reaches outside the engine and the settings, and the
// pieces of this machine's: the helper's trust check, the file dialog and
// the clipboard.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Models/HelperStatus.h"
#include "Models/ProcessActivityInfo.h"
#include "Services/ProTelemetryService.h"
#include "UI/ViewModels/DashboardTasks.h"
#include "UI/ViewModels/SessionPanelModel.h"
#include "Utilities/Date.h"

namespace pylonix {

// Everything the dashboard reaches outside the engine and the settings.
// Blocking calls run on `runner`; they must not capture the window.
struct DashboardServices {
    std::function<HelperStatus()> readHelperStatus;
    std::function<HelperInstallResult(const std::string& source)> installHelper;
    std::function<std::optional<std::string>()> bundledHelperPath;
    std::function<std::vector<ProcessActivityInfo>()> sampleProcesses;  // top 5 over 0.35 s
    // The advanced metrics' passes: top 5 since the previous pass, over 0.35 s on a first pass.
    std::function<std::vector<ProcessActivityInfo>(bool firstPass)> sampleProcessPass;
    std::function<Date()> now;
    std::function<void(const std::string&)> setClipboard;
    // Asks where to export a session (a modal save dialog in the app).
    dashboard::SessionFileChooser chooseExportFile;
    // The app's runner, which outlives the window.
    dashboard::BackgroundRunner* runner = nullptr;
    std::function<std::unique_ptr<dashboard::DelayTimer>()> makeTimer;

    // This machine's helper, processes, clock and clipboard, and the app's
    // `runner`.
    static DashboardServices live(dashboard::BackgroundRunner& runner);
};

namespace dashboard {

// Installs the bundled helper from `source` unless the file is not trusted.
HelperInstallResult installTrustedHelper(const ProTelemetryService& service, const std::string& source);
// The helper shipped beside the app, when it is there.
std::optional<std::string> bundledHelperPath();
// A modal save dialog for a session's export; none when cancelled.
std::optional<std::filesystem::path> chooseExportFileInDialog(const std::string& proposedName);
void setSystemClipboard(const std::string& text);

}  // namespace dashboard
}  // namespace pylonix
