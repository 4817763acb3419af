/*
 * Writes the tool's text straight to descriptors with write(2), with no stdio buffer in between.
 * writeAll is the base loop. writeOutput and printLine build on it for standard output and report
 * a failure on stderr, while printError and printNote write to stderr and ignore the result.
 * reserveStandardDescriptors must run before any other file is opened.
 */
#include "CLI/CLIOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pylonix::CLIOutput {

void reserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Skips descriptors that are open, and also any whose check fails for a reason other than
        // EBADF; only a descriptor known to be closed is filled.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, and every lower one is open by now.
        ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    }
}

bool standardOutputTakesEscapes() {
    const char* term = std::getenv("TERM");
    // An unset TERM does not rule escapes out; only TERM set to exactly "dumb" does.
    return ::isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::string_view(term) != "dumb");
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor shared with a non-blocking program: wait until it drains.
                pollfd pfd{fd, POLLOUT, 0};
                // A poll interrupted by a signal loops back and retries the write.
                if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return false;
                continue;
            }
            return false;
        }
        // A short write drops only the bytes written: 10 of 25 leaves 15 for the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeOutput(std::string_view text) {
    if (writeAll(STDOUT_FILENO, text)) return true;
    // errno still holds the failed write's code, because strerror is evaluated before printError
    // runs.
    printError(std::string("Cannot write the output: ") + std::strerror(errno));
    return false;
}

bool printLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    return writeOutput(line);
}

void printError(std::string_view message) {
    std::string line = "Error: ";
    line.append(message);
    line.push_back('\n');
    // A failed write to stderr is dropped, since there is nowhere left to report it.
    writeAll(STDERR_FILENO, line);
}

void printNote(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    writeAll(STDERR_FILENO, line);
}

}  // namespace pylonix::CLIOutput
