#include "CLI/CLIOutput.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace pylonix::CLIOutput {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    writeAll(STDOUT_FILENO, line);
}

void printError(std::string_view message) {
    std::string line = "Error: ";
    line.append(message);
    line.push_back('\n');
    writeAll(STDERR_FILENO, line);
}

}  // namespace pylonix::CLIOutput
