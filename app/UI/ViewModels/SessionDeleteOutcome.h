#pragma once
// What came of deleting one stored session: the dashboard deletes it, the
// session report shows a refusal or failure where Delete was clicked.
#include <string>

namespace pylonix {

struct SessionDeleteOutcome {
    enum class Kind { deleted, refused, failed };
    Kind kind = Kind::deleted;
    // refused: another process records the session, and how to stop it;
    // failed: the store's reason.
    std::string message;
};

}  // namespace pylonix
