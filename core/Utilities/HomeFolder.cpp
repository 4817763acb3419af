/*
 * Finds a user's home folder, from $HOME for this process's own user when it is set, else from a
 * reentrant user-database lookup by uid or by name.
 */
#include "Utilities/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pylonix {

std::optional<std::string> homeFolder(std::string_view user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home;
    }
    // Room for the entry's strings; a lookup needing more fails with ERANGE, which yields no
    // folder.
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    const int error = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(std::string(user).c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
}

}  // namespace pylonix
