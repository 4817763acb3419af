// "Copy as JSON": the diagnostics report on the system clipboard.
#include "UI/DashboardWindow.h"

#include <QClipboard>
#include <QGuiApplication>

#include "Engine/MetricsEngine.h"
#include "UI/AppContext.h"
#include "UI/Services/AppSettings.h"
#include "UI/Components/ProTelemetryPanelWidget.h"
#include "UI/ViewModels/DiagnosticsCopy.h"
#include "UI/ViewModels/ProTelemetryPanelModel.h"

namespace pylonix {

using namespace dashboard;

// Replaces the system clipboard's text; QString::fromStdString reads the bytes as UTF-8.
void dashboard::setSystemClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

// The copier gets the window's executor and injected services, with DiagnosticsCopy::report as its
// report function. Only a failure reaches the user, as copyReportFailedMessage on panel_; success
// shows nothing here.
std::unique_ptr<DiagnosticsCopy> DashboardWindow::makeReportCopy() {
    auto copier = std::make_unique<DiagnosticsCopy>(executor_, services_.runner, services_.sampleProcesses,
                                                    &DiagnosticsCopy::report, services_.setClipboard, services_.now);
    copier->setOutcomeHandler([this](bool failed) {
        if (failed) panel_->showMessage({copyReportFailedMessage, MessageSeverity::error});
    });
    return copier;
}

void DashboardWindow::copyJSONReport() {
    // The helper's snapshot as of the click, while the setting is on.
    copier_->copy(ReportInputs{context_.engine.currentState().get(), context_.engine.history().get(),
                               context_.settings.refreshInterval(), proTelemetryForViews()});
}

}  // namespace pylonix
