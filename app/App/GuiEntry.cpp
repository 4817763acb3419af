// The tray app module's one exported symbol, looked up by `pylonix` when it
// starts without arguments.
#include "UI/TrayApp.h"

extern "C" __attribute__((visibility("default"))) int pylonix_gui_main(int argc, char** argv) {
    return pylonix::runTrayApp(argc, argv);
}
