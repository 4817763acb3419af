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
    // Only the count: summaries are made again for more than one reason (another version's
    // form, damage, a table dropped), and this line does not know which.
    CLIOutput::writeAll(fd_, "\rSummarising " + grouped(total) + (total == 1 ? " session: " : " sessions: ") +
                                 grouped(done));
}

std::string SummarisingProgress::grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

}  // namespace pylonix
