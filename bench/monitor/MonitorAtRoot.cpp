// `pylonix monitor` over another root: the same loop and readers as the command, pointed at a
// fake tree (tests/fixtures/sysfs-laptop) so its cost on a laptop can be measured here.
// Usage: pylonix_monitor_at_root <root> [interval seconds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "CLI/Commands/MonitorCommand.h"
#include "Engine/LiveTelemetrySources.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <root> [interval seconds]\n", argv[0]);
        return 2;
    }
    const double interval = argc >= 3 ? std::strtod(argv[2], nullptr) : 1.0;
    if (!(interval > 0)) {
        std::fprintf(stderr, "the interval must be a number above 0\n");
        return 2;
    }
    pylonix::LiveTelemetrySources sources{std::filesystem::path(argv[1])};
    return pylonix::MonitorCommand({.json = false, .noColor = false, .interval = interval})
        .run(sources, pylonix::systemClock());
}
