// The program's entry. With any argument it is the command-line tool and
// creates nothing of the app (no UI object, no settings, no store); without
// arguments it is the tray app.
#include <string>
#include <vector>

#include "App/GuiLauncher.h"
#include "CLI/CLIRunner.h"

int main(int argc, char** argv) {
    if (argc >= 2) return pylonix::CLIRunner(std::vector<std::string>(argv, argv + argc)).run();
    return pylonix::GuiLauncher::run(argc, argv);
}
