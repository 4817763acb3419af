#pragma once
// Unbuffered output of the command-line tool: each result is one write(2)
// loop, so nothing is held in a buffer when the process ends or a signal
// arrives, and the signal handler's own writes cannot interleave with half a
// buffered frame.
#include <string_view>

namespace pylonix::CLIOutput {

// Makes sure descriptors 0-2 are open before anything else opens a file.
// Started with one closed, the next pipe or file would take its number and
// output meant for the terminal would go into it; a closed one is opened on
// /dev/null the wrong way round, so that the tool's own reads and writes on it
// fail (and are reported) instead of vanishing.
void reserveStandardDescriptors();

// Standard output is a terminal that takes escape sequences: a terminal whose
// TERM is not "dumb" (an editor's shell buffer, for one, would show them).
bool standardOutputTakesEscapes();

// Writes all of `bytes` to `fd`, resuming after signals and waiting while a
// non-blocking descriptor is full; false (with errno set) on error.
bool writeAll(int fd, std::string_view bytes);

// `text` on standard output. When it cannot be written, says so with an
// "Error: ..." line on standard error and returns false.
bool writeOutput(std::string_view text);

// `text` and a line feed through writeOutput.
bool printLine(std::string_view text);

// "Error: ", `message` and a line feed on standard error, in one write.
void printError(std::string_view message);
// `message` and a line feed on standard error, in one write: what the user
// should know beside the output (which stays clean for scripts).
void printNote(std::string_view message);

}  // namespace pylonix::CLIOutput
