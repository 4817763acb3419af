#pragma once
// The privileged helper's output is trusted and stored, so it is only run when
// nobody but its owner (root outside tests) could have replaced it.
#include <optional>
#include <string>

#include <sys/types.h>

namespace pylonix::HelperFileCheck {

// Why the file at `path` is not a trustworthy helper, or nothing when it is a
// regular file (not a link) owned by `ownerUserID` and not writable by group
// or others, in a directory owned by `ownerUserID` and not writable by group
// or others.
std::optional<std::string> untrustedReason(const std::string& path, uid_t ownerUserID = 0);

}  // namespace pylonix::HelperFileCheck
