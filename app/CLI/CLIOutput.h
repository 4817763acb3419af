#pragma once
// Unbuffered output of the command-line tool: each result is one write(2)
// loop, so nothing is held in a buffer when the process ends or a signal
// arrives, and the signal handler's own writes cannot interleave with half a
// buffered frame.
#include <string_view>

namespace pylonix::CLIOutput {

// Writes all of `bytes` to `fd`, resuming after signals; false on error.
bool writeAll(int fd, std::string_view bytes);

// `text` and a line feed on standard output.
void printLine(std::string_view text);

// "Error: ", `message` and a line feed on standard error, in one write.
void printError(std::string_view message);

}  // namespace pylonix::CLIOutput
