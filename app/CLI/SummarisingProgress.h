#pragma once
// On a terminal, a listing that summarises sessions for longer than a second
// says so on standard error, its count moving in place ("Summarising 10,000
// sessions: 3,400"), and ends the line once it is done or given up (when
// destroyed); standard output stays the list's.
#include <chrono>
#include <cstddef>
#include <string>

#include <unistd.h>

#include "Utilities/Clock.h"

namespace pylonix {

class SummarisingProgress {
public:
    // Writes to `fd` (standard error) only when it is a terminal.
    explicit SummarisingProgress(const Clock& clock = systemClock(), int fd = STDERR_FILENO);
    ~SummarisingProgress();
    SummarisingProgress(const SummarisingProgress&) = delete;
    SummarisingProgress& operator=(const SummarisingProgress&) = delete;

    // `done` of `total` sessions summarised.
    void operator()(std::size_t done, std::size_t total);

    // "10,000".
    static std::string grouped(std::size_t count);

private:
    const Clock& clock_;
    int fd_;
    bool terminal_;
    std::chrono::nanoseconds started_;
    bool shown_ = false;
};

}  // namespace pylonix
