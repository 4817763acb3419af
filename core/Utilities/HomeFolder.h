#pragma once
// Where a user's files go.
#include <optional>
#include <string>
#include <string_view>

namespace pylonix {

// The home folder of this process's user: $HOME where it is set and not empty, else the user
// database's entry. With `user`, that user's entry. Absent where there is none.
std::optional<std::string> homeFolder(std::string_view user = {});

}  // namespace pylonix
