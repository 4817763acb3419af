#pragma once
// Started without arguments, `pylonix` is the tray app. Its Qt code lives in
// a module beside the executable (Shared/GuiModule), loaded only here, so the
// command line never pays for Qt and runs where Qt or a display is missing.
#include <functional>
#include <string>

namespace pylonix::GuiLauncher {

// Whether the environment names an X11 or Wayland display.
bool hasDisplay(const std::function<const char*(const char*)>& getEnvironment);

// Printed when there is no display; points to the command line.
std::string noDisplayMessage();

// Checks for a display, loads the module (`GuiModule::path`) and runs the app. Returns the exit status (1 after an error on stderr).
int run(int argc, char** argv);

}  // namespace pylonix::GuiLauncher
