#include "Utilities/Format.h"

namespace pylonix::detail {

std::string vformat(const char* pattern, fmt::printf_args args) {
    return fmt::vsprintf(fmt::string_view(pattern), args);
}

}  // namespace pylonix::detail
