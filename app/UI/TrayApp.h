#pragma once
// Runs the tray app to its end: the Qt application, the single-instance
// check, the app's objects and the event loop. Returns the exit status.
namespace pylonix {

int runTrayApp(int argc, char** argv);

}  // namespace pylonix
