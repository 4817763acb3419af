#include <cstdio>
#include <cstring>

#include "App/AppVersion.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Pylonix %s\n", pylonix::AppVersion::shortVersion.data());
        return 0;
    }
    std::printf("Pylonix %s\n\nUSAGE:\n  pylonix [command] [options]\n", pylonix::AppVersion::shortVersion.data());
    return 0;
}
