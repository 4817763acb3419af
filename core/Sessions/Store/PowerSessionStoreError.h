#pragma once
// The error every store operation reports, without SQLite: what its users
// catch and show.
#include <stdexcept>

namespace pylonix {

// A store operation that cannot be done, with a message for the user.
struct PowerSessionStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace pylonix
