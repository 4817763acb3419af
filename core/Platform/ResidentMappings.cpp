/*
 * Reads the process's own smaps and collects each mapping that is read-only, backed by a file path
 * (not a device, memfd or System V segment), has resident pages and has no Anonymous pages. Each
 * collected range is then dropped with madvise MADV_DONTNEED. The result is the resident kilobytes
 * ×1024 of each mapping whose call succeeded. parseHeader recognizes the header line of each
 * mapping; kilobytes reads the Rss and Anonymous fields that follow it.
 */
#include "Platform/ResidentMappings.h"

#include <sys/mman.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {
namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool candidate = false;   // a read-only mapping of a regular file
    std::size_t residentKb = 0;
    std::size_t privateKb = 0;  // pages copied on write ("Anonymous")
};

// "start-end perms offset dev inode [path]": the header of one mapping in smaps.
bool parseHeader(const std::string& line, Mapping& mapping) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, path;
    unsigned long inode = 0;
    // Requiring exactly four permission characters makes perms[1] the write flag tested below.
    if (!(fields >> range >> perms >> offset >> device >> inode) || perms.size() != 4) return false;
    const auto dash = range.find('-');
    if (dash == std::string::npos) return false;
    mapping = {};
    try {
        mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
        mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    } catch (const std::exception&) {
        return false;
    }
    // The path may contain spaces, so the rest of the line is taken whole; anonymous mappings
    // leave it empty and so are never candidates.
    std::getline(fields >> std::ws, path);
    // Shared memory (memfd, System V) and devices are not backed by a file's page cache.
    mapping.candidate = perms[1] != 'w' && inode != 0 && path.starts_with('/') && !path.starts_with("/dev/") &&
                        !path.starts_with("/memfd:") && !path.starts_with("/SYSV");
    return true;
}

// Returns 0 when the key is absent or the number unreadable; "Rss:     132 kB" gives 132, since
// stoull skips the spaces and stops at " kB".
std::size_t kilobytes(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return 0;
    try {
        return std::stoull(std::string(line.substr(key.size())));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

std::size_t releaseCleanFileMappings() {
    std::vector<Mapping> clean;
    {
        std::ifstream smaps("/proc/self/smaps");
        Mapping current;
        bool inMapping = false;
        // Runs at each new header and once after the last line, so the final mapping is judged
        // too.
        const auto finish = [&] {
            if (inMapping && current.candidate && current.residentKb > 0 && current.privateKb == 0)
                clean.push_back(current);
        };
        for (std::string line; std::getline(smaps, line);) {
            Mapping next;
            // Field names such as "Anonymous:" begin with a hex letter, so only a full header
            // parse tells a header apart.
            if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && parseHeader(line, next)) {
                finish();
                current = next;
                inMapping = true;
            } else if (line.starts_with("Rss:")) {
                current.residentKb = kilobytes(line, "Rss:");
            } else if (line.starts_with("Anonymous:")) {
                current.privateKb = kilobytes(line, "Anonymous:");
            }
        }
        finish();
    }
    std::size_t released = 0;
    for (const Mapping& mapping : clean)
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0)
            released += mapping.residentKb * 1024;
    return released;
}

}  // namespace pylonix
