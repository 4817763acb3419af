// `pylonix monitor` over another root: the same loop and readers as the command, pointed at a
// fake tree (tests/fixtures/sysfs-laptop) so its cost on a laptop can be measured here.
// Usage: pylonix_monitor_at_root <root> [interval seconds] [one-by-one]
//   one-by-one: every attribute file read with a system call of its own, as on a kernel
//   without a submission ring, to measure what reading them together saves.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "CLI/Commands/MonitorCommand.h"
#include "Engine/LiveTelemetrySources.h"
#include "Platform/SysfsFiles.h"

int main(int argc, char** argv) {
    const bool oneByOne = argc == 4 && std::string_view(argv[3]) == "one-by-one";
    if (argc < 2 || argc > 4 || (argc == 4 && !oneByOne)) {
        std::fprintf(stderr, "usage: %s <root> [interval seconds] [one-by-one]\n", argv[0]);
        return 2;
    }
    const double interval = argc >= 3 ? std::strtod(argv[2], nullptr) : 1.0;
    if (!(interval > 0)) {
        std::fprintf(stderr, "the interval must be a number above 0\n");
        return 2;
    }
    if (oneByOne) pylonix::sysfs::ReadAhead::setEnabled(false);
    pylonix::LiveTelemetrySources sources{std::filesystem::path(argv[1])};
    return pylonix::MonitorCommand({.json = false, .noColor = false, .interval = interval})
        .run(sources, pylonix::systemClock());
}
