#include "UI/DashboardServices.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "Services/HelperFileCheck.h"

namespace pylonix::dashboard {

// The installed copy runs as root: a source that someone other than root
// could replace before the copy would hand them root, so it is refused.
HelperInstallResult installTrustedHelper(const ProTelemetryService& service, const std::string& source) {
    if (auto reason = HelperFileCheck::untrustedReason(source))
        return HelperInstallResult{false, "Helper installation failed: the bundled helper is not trusted (" +
                                              *reason + ")"};
    return service.installBundledHelper(source);
}

std::optional<std::string> bundledHelperPath() {
    const QFileInfo file(QCoreApplication::applicationDirPath() + "/" + ProTelemetryService::bundledHelperName);
    if (!file.isFile()) return std::nullopt;
    return file.absoluteFilePath().toStdString();
}

}  // namespace pylonix::dashboard
