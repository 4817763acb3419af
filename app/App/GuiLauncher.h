#pragma once
// Started without arguments, `pylonix` is the tray app. Its Qt code lives in
// a module beside the executable, loaded only here, so the command line never
// pays for Qt and runs where Qt or a display is missing.
#include <filesystem>
#include <functional>
#include <string>

namespace pylonix::GuiLauncher {

// The module's entry point: `int pylonix_gui_main(int argc, char** argv)`.
inline constexpr const char* entryPointName = "pylonix_gui_main";
inline constexpr const char* moduleFileName = "pylonix_gui.so";

// Installed, the module lives apart from the executable:
// <prefix>/bin/pylonix and <prefix>/lib/pylonix/pylonix_gui.so.
inline constexpr const char* installedModuleDirectory = "../lib/pylonix";

// Whether the executable in `executableDirectory` has an installed module.
bool isInstalled(const std::filesystem::path& executableDirectory);
// The module for the executable in `executableDirectory`: beside it (a build
// folder), else where an installation puts it.
std::filesystem::path modulePath(const std::filesystem::path& executableDirectory);

// Whether the environment names an X11 or Wayland display.
bool hasDisplay(const std::function<const char*(const char*)>& getEnvironment);

// Printed when there is no display; points to the command line.
std::string noDisplayMessage();

// Checks for a display, loads the module (`modulePath`) and runs the app. Returns the exit status (1 after an error on stderr).
int run(int argc, char** argv);

}  // namespace pylonix::GuiLauncher
