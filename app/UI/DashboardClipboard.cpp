// "Copy as JSON": the diagnostics report on the system clipboard.
#include "UI/DashboardWindow.h"

#include <QClipboard>
#include <QGuiApplication>

#include "CLI/Formatters/JSONFormatter.h"
#include "Engine/MetricsEngine.h"
#include "UI/AppContext.h"
#include "UI/AppSettings.h"
#include "UI/Components/ProTelemetryPanelWidget.h"
#include "UI/ViewModels/DashboardReportCopy.h"
#include "UI/ViewModels/ProTelemetryPanelModel.h"

namespace pylonix {

using namespace dashboard;

namespace {

std::string diagnosticsReport(const ReportInputs& in, const std::vector<ProcessActivityInfo>& processes,
                              const std::optional<ProTelemetrySnapshot>& proTelemetry, Date generatedAt) {
    return JSONFormatter::formatSystemReport(in.state, in.history, in.refreshInterval, processes, proTelemetry,
                                             generatedAt);
}

}  // namespace

void dashboard::setSystemClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

std::unique_ptr<DashboardReportCopy> DashboardWindow::makeReportCopy() {
    return std::make_unique<DashboardReportCopy>(DashboardReportCopy::Dependencies{
        *services_.runner, services_.sampleProcesses, [this] { return proTelemetryForViews(); }, diagnosticsReport,
        services_.now, services_.setClipboard,
        [this](const std::string& message) { panel_->showMessage({message, MessageSeverity::error}); }});
}

void DashboardWindow::copyJSONReport() {
    copier_->copy(ReportInputs{context_.engine.currentState().get(), context_.engine.history().get(),
                               context_.settings.refreshInterval()});
}

}  // namespace pylonix
