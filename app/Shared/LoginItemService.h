#pragma once
// Whether the app starts when the user logs in: the registration is kept by
// the desktop, so every answer comes from it, never from a stored flag.
#include <optional>
#include <string>

namespace pylonix {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound, unavailable };

class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Each returns the failure's description, or nothing on success.
    virtual std::optional<std::string> registerApp() = 0;
    virtual std::optional<std::string> unregisterApp() = 0;
};

}  // namespace pylonix
