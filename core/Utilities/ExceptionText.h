#pragma once
#include <exception>
#include <string>

namespace pylonix {

// What an exception says, for an error report: what() of a standard
// exception, "unknown error" for anything else.
std::string exceptionText(const std::exception_ptr& failure);

}  // namespace pylonix
