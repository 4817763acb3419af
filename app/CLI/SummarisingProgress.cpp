#include "CLI/SummarisingProgress.h"

#include "CLI/CLIOutput.h"

namespace pylonix {

SummarisingProgress::SummarisingProgress(const Clock& clock, int fd)
    : clock_(clock), fd_(fd), terminal_(::isatty(fd) == 1), started_(clock.monotonicNow()) {}

SummarisingProgress::~SummarisingProgress() {
    if (shown_) CLIOutput::writeAll(fd_, "\n");
}

void SummarisingProgress::operator()(std::size_t done, std::size_t total) {
    // A listing that is over within a second says nothing of it.
    if (!terminal_ || (!shown_ && clock_.monotonicNow() - started_ < std::chrono::seconds(1))) return;
    shown_ = true;
    CLIOutput::writeAll(fd_, "\rSummarising " + grouped(total) + (total == 1 ? " session" : " sessions") +
                                 " kept by an earlier version: " + grouped(done));
}

std::string SummarisingProgress::grouped(std::size_t count) {
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

}  // namespace pylonix
