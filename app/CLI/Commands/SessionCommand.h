#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "CLI/CLIRunner.h"

namespace pylonix {

// `pylonix session ...`: recorded measurement sessions.
class SessionCommand final {
public:
    // `arguments` are those after the program path, "session" included.
    SessionCommand(std::vector<std::string> arguments, CLIRunner::Options options, std::string_view appVersion)
        : arguments_(std::move(arguments)), options_(options), appVersion_(appVersion) {}

    int run() const;

private:
    std::vector<std::string> arguments_;
    CLIRunner::Options options_;
    std::string appVersion_;
};

}  // namespace pylonix
