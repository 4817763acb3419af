#include "UI/DashboardServices.h"

#include "Services/ProcessActivityService.h"
#include "UI/DashboardTasksQt.h"

namespace pylonix {

using namespace dashboard;

DashboardServices DashboardServices::live(BackgroundRunner& runner) {
    DashboardServices s;
    // Every status read and installation goes to the helper's install path.
    const ProTelemetryService service;
    s.readHelperStatus = [service] { return service.helperStatus(); };
    s.installHelper = [service](const std::string& source) { return installTrustedHelper(service, source); };
    s.bundledHelperPath = &dashboard::bundledHelperPath;
    // One service for the window's life: its table keeps each process's files
    // open between passes, where a new one would open and close three files
    // per process every pass, and it keeps each pass's reading for the next.
    const auto processes = std::make_shared<ProcessActivityService>();
    s.sampleProcesses = [processes] { return processes->sampleTopProcesses(5, 0.35); };
    s.sampleProcessPass = [processes](bool firstPass) {
        return processes->sampleTopProcessesSincePreviousPass(5, 0.35, firstPass);
    };
    s.now = [] { return currentDate(); };
    s.setClipboard = &setSystemClipboard;
    s.chooseExportFile = &chooseExportFileInDialog;
    s.runner = &runner;
    s.makeTimer = [] { return std::make_unique<QtDelayTimer>(); };
    return s;
}

}  // namespace pylonix
