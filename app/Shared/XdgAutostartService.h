#pragma once
// Launch at login through the desktop's autostart directory: the app is
// registered while `$XDG_CONFIG_HOME/autostart/pylonix.desktop` exists and is
// not switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
#include <filesystem>
#include <optional>
#include <string>

#include "Shared/LoginItemService.h"

namespace pylonix {

class XdgAutostartService final : public LoginItemService {
public:
    // `configHome` is the user's configuration directory; `executable` the
    // program the entry starts, without arguments (so it opens the app).
    XdgAutostartService(std::filesystem::path configHome, std::filesystem::path executable);
    // $XDG_CONFIG_HOME when absolute, else ~/.config; the executable that
    // `launchExecutable` picks for this process.
    static XdgAutostartService forCurrentUser();
    // What the entry starts: `self` when it is an installed copy; else the
    // copy installed at `installed` when there is one (a build folder may be
    // moved or cleaned); else `self`.
    static std::filesystem::path launchExecutable(const std::filesystem::path& self,
                                                  const std::filesystem::path& installed);

    // unavailable: no usable configuration directory or an unreadable entry;
    // notFound: the executable is missing or not executable.
    LoginItemStatus status() const override;
    // Writes the entry atomically (a temporary file renamed over it).
    std::optional<std::string> registerApp() override;
    // Removing an absent entry succeeds.
    std::optional<std::string> unregisterApp() override;

    const std::filesystem::path& entryPathForTesting() const { return entryPath_; }

    // The entry's text for `executable`; none when the path cannot be written
    // as a desktop-entry command (it holds a line break or is not absolute).
    static std::optional<std::string> entryText(const std::filesystem::path& executable);
    // One argument of an Exec line, quoted and escaped where the desktop-entry
    // rules need it, so a path with spaces, quotes or '$' stays one argument.
    static std::string execArgument(const std::string& argument);

private:
    bool configHomeUsable() const;
    bool executableFound() const;

    std::filesystem::path configHome_;
    std::filesystem::path executable_;
    std::filesystem::path entryPath_;
};

}  // namespace pylonix
