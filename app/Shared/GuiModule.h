#pragma once
// Where the tray app's module is: `pylonix` loads it when started without
// arguments (App/GuiLauncher), and launch at login prefers an installed copy.
#include <filesystem>

namespace pylonix::GuiModule {

// The module's entry point: `int pylonix_gui_main(int argc, char** argv)`.
inline constexpr const char* entryPointName = "pylonix_gui_main";
inline constexpr const char* fileName = "pylonix_gui.so";

// Installed, the module lives apart from the executable:
// <prefix>/bin/pylonix and <prefix>/lib/pylonix/pylonix_gui.so.
inline constexpr const char* installedDirectory = "../lib/pylonix";

// Whether the executable in `executableDirectory` has an installed module.
bool isInstalled(const std::filesystem::path& executableDirectory);
// The module for the executable in `executableDirectory`: beside it (a build
// folder), else where an installation puts it.
std::filesystem::path path(const std::filesystem::path& executableDirectory);

}  // namespace pylonix::GuiModule
