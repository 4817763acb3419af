// A first listing of a store (its kept digests dropped before), in one of
// the two orders the store can keep them in, for bench/first-listing-order:
//   <store> two: the writes through a second connection on a pool thread,
//     the checkpoints through a third (what the program does);
//   <store> one: the writes between the reads on the store's own connection.
// Prints the number of sessions listed.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>

#include "Sessions/Store/PowerSessionStore.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[2]) != "one" && std::string_view(argv[2]) != "two")) {
        std::fprintf(stderr, "usage: %s <store> one|two\n", argv[0]);
        return 2;
    }
    try {
        pylonix::PowerSessionStore store("bench", std::filesystem::path(argv[1]), false);
        store.setKeepingOnOneConnectionForTesting(std::string_view(argv[2]) == "one");
        std::size_t listed = 0;
        store.listSessions(false, [&](std::span<const pylonix::ListedSession> block) { listed += block.size(); });
        std::printf("%zu sessions listed\n", listed);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
