/*
 * Starts the tray app: it checks the environment for a display, loads the GUI module from the
 * executable's own directory with dlopen, and calls the module's exported entry point with the
 * process arguments. Each step that fails writes one line to stderr through fail and returns 1
 * without going further.
 */
#include "App/GuiLauncher.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "CLI/CLIOutput.h"
#include "Shared/GuiModule.h"

namespace pylonix::GuiLauncher {
namespace {

int fail(const std::string& message) {
    CLIOutput::writeAll(2, message + "\n");
    return 1;
}

// Resolves /proc/self/exe to the running binary and returns its directory; on error it returns an
// empty path, which GuiModule::path receives as is.
std::filesystem::path executableDirectory() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : path.parent_path();
}

}  // namespace

// DISPLAY is checked before WAYLAND_DISPLAY, and an empty value counts as unset, so DISPLAY=""
// with no Wayland variable returns false.
bool hasDisplay(const std::function<const char*(const char*)>& getEnvironment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getEnvironment(name);
        if (value && *value) return true;
    }
    return false;
}

std::string noDisplayMessage() {
    return "Error: No display found (neither DISPLAY nor WAYLAND_DISPLAY is set). The Pylonix tray app needs a "
           "desktop session; in a terminal, run `pylonix status` (or `pylonix --help`) instead.";
}

int run(int argc, char** argv) {
    // The lookup is a parameter, so any source of variables can stand in for getenv.
    if (!hasDisplay([](const char* name) { return std::getenv(name); })) return fail(noDisplayMessage());

    const auto module = GuiModule::path(executableDirectory());
    // RTLD_LOCAL: the module's copy of the core stays its own.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail("Error: Cannot load the tray app (" + std::string(dlerror()) +
                    "). The command line still works: run `pylonix status`.");
    using Entry = int (*)(int, char**);
    // dlsym gives null when the symbol is missing; the next line reports that as the wrong module
    // rather than as a load failure.
    auto entry = reinterpret_cast<Entry>(dlsym(handle, GuiModule::entryPointName));
    if (!entry) return fail("Error: " + module.string() + " is not the Pylonix tray app module.");
    // The module stays loaded until exit: Qt's exit handlers live in it.
    return entry(argc, argv);
}

}  // namespace pylonix::GuiLauncher
