/*
 * Finds the tray module: a regular file beside the executable wins, then an installed copy, else
 * the beside path anyway.
 */
#include "Shared/GuiModule.h"

#include <system_error>

namespace pylonix::GuiModule {
namespace {

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

bool isInstalled(const std::filesystem::path& executableDirectory) {
    return isRegularFile(executableDirectory / installedDirectory / fileName);
}

std::filesystem::path path(const std::filesystem::path& executableDirectory) {
    const auto beside = executableDirectory / fileName;
    if (isRegularFile(beside) || !isInstalled(executableDirectory)) return beside;
    // lexically_normal folds the ../ step, so <prefix>/bin/../lib/pylonix becomes
    // <prefix>/lib/pylonix.
    return (executableDirectory / installedDirectory / fileName).lexically_normal();
}

}  // namespace pylonix::GuiModule
