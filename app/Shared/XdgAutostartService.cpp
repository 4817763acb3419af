/*
 * Starts the app at login by keeping a desktop autostart entry file, and reports its state by
 * reading that file back each time. The three paths are fixed at construction, and no other state
 * is kept. forCurrentUser resolves the configuration folder and the executable to launch. status
 * and registerApp both check the configuration folder first and the executable second. registerApp
 * fills the shared desktop-entry template with a quoted Exec argument and replaces the file
 * atomically; unregisterApp just deletes it.
 */
#include "Shared/XdgAutostartService.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "Shared/DesktopEntry.h"
#include "Shared/GuiModule.h"
#include "Utilities/HomeFolder.h"
#include "Utilities/UnicodeSpace.h"

namespace pylonix {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view entryGroup = "[Desktop Entry]";

std::string describe(const std::string& what, const fs::path& path, std::error_code error) {
    return what + " " + path.string() + ": " + error.message();
}

// A missing path comes back as not_found with an error code set, so the type is tested before the
// error. An absent folder counts as usable because registerApp creates it, but any other error,
// such as denied access, does not.
bool isDirectoryOrAbsent(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return true;
    return !error && status.type() == fs::file_type::directory;
}

// Whether an entry's own keys switch it off, as desktops honour them.
bool switchedOff(std::istream& in) {
    // Only keys inside the [Desktop Entry] group count; each later group header resets this, so a
    // "Hidden=true" under another group is ignored.
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            inEntry = line == entryGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos) continue;
        // Spaces around the key and value are trimmed, so "Hidden = true" matches too.
        const std::string key(trimUnicodeSpace(line.substr(0, equals)));
        const std::string value(trimUnicodeSpace(line.substr(equals + 1)));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

// Writes `text` to `target` through a temporary file in the same directory,
// flushed to disk before it is renamed over the target.
std::optional<std::string> writeAtomically(const fs::path& target, const std::string& text) {
    // The name is appended to, not joined with +: GCC 12 at -O3 warns of an overlap (-Wrestrict)
    // in inserting the dot before a temporary string, which cannot happen.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string pattern = (target.parent_path() / name).string();
    // mkstemp rewrites the XXXXXX in place, so pattern then holds the real temporary name.
    // Creating it beside the target keeps the later rename on one filesystem.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return describe("Could not write", target, {errno, std::generic_category()});
    const fs::path temporary = pattern;
    std::error_code error;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0 && !error) {
        const ssize_t written = ::write(fd, data, left);
        // An interrupted write is retried without moving forward in the buffer.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns zero may leave errno unset, so EIO is reported then.
            error = {errno ? errno : EIO, std::generic_category()};
        } else {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // mkstemp creates the file readable by its owner only, so the usual 0644 is set first. The
    // fsync comes before the rename, so the target is never replaced by unflushed data.
    if (!error && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)) error = {errno, std::generic_category()};
    // The close always runs, but its failure is recorded only when nothing failed before, so the
    // first error is the one reported.
    if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
    if (!error) fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        // On any failure the hidden temporary file is deleted, and the old entry stays untouched.
        fs::remove(temporary, ignored);
        return describe("Could not write", target, error);
    }
    // Make the rename itself durable.
    if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace

XdgAutostartService::XdgAutostartService(fs::path configHome, fs::path executable)
    : configHome_(std::move(configHome)),
      executable_(std::move(executable)),
      entryPath_(configHome_ / "autostart" / "pylonix.desktop") {}

XdgAutostartService XdgAutostartService::forCurrentUser() {
    fs::path configHome;
    // A relative XDG_CONFIG_HOME is ignored. When no absolute folder is found, configHome stays
    // empty, and status then reports unavailable.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) {
        configHome = xdg;
    } else if (const auto home = homeFolder(); home && fs::path(*home).is_absolute()) {
        configHome = fs::path(*home) / ".config";
    }
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Without /proc/self/exe, the executable stays empty, so status reports notFound and
    // registerApp refuses.
    if (error) return {std::move(configHome), fs::path{}};
    return {std::move(configHome), launchExecutable(executable, PYLONIX_INSTALLED_EXECUTABLE)};
}

fs::path XdgAutostartService::launchExecutable(const fs::path& self, const fs::path& installed) {
    // The running copy wins when it sits beside the GUI module. It also wins when no absolute
    // installed path is configured.
    if (GuiModule::isInstalled(self.parent_path()) || installed.empty() || !installed.is_absolute()) return self;
    std::error_code error;
    // The installed path is used only when it is an executable regular file with the GUI module
    // beside it.
    if (!fs::is_regular_file(installed, error) || ::access(installed.c_str(), X_OK) != 0 ||
        !GuiModule::isInstalled(installed.parent_path()))
        return self;
    return installed;
}

bool XdgAutostartService::configHomeUsable() const {
    return configHome_.is_absolute() && isDirectoryOrAbsent(configHome_) &&
           isDirectoryOrAbsent(entryPath_.parent_path());
}

bool XdgAutostartService::executableFound() const {
    std::error_code error;
    return executable_.is_absolute() && fs::is_regular_file(executable_, error) &&
           ::access(executable_.c_str(), X_OK) == 0;
}

LoginItemStatus XdgAutostartService::status() const {
    // The order makes a broken configuration folder report unavailable even when the executable is
    // missing.
    if (!configHomeUsable()) return LoginItemStatus::unavailable;
    if (!executableFound()) return LoginItemStatus::notFound;
    std::error_code error;
    const auto entry = fs::status(entryPath_, error);
    if (entry.type() == fs::file_type::not_found) return LoginItemStatus::notRegistered;
    if (error || entry.type() != fs::file_type::regular) return LoginItemStatus::unavailable;
    std::ifstream in(entryPath_);
    if (!in) return LoginItemStatus::unavailable;
    // An entry that is switched off counts as notRegistered; registerApp then overwrites it, so
    // the switch goes away.
    return switchedOff(in) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::optional<std::string> XdgAutostartService::registerApp() {
    if (!configHomeUsable())
        return "No usable configuration directory for the autostart entry (" + entryPath_.parent_path().string() +
               ").";
    if (!executableFound()) return "The Pylonix executable was not found at \"" + executable_.string() + "\".";
    const auto text = entryText(executable_);
    if (!text) return "The path of the Pylonix executable cannot be written to an autostart entry.";
    std::error_code error;
    // This succeeds without change when the folder already exists.
    fs::create_directories(entryPath_.parent_path(), error);
    if (error) return describe("Could not create", entryPath_.parent_path(), error);
    return writeAtomically(entryPath_, *text);
}

std::optional<std::string> XdgAutostartService::unregisterApp() {
    std::error_code error;
    fs::remove(entryPath_, error);
    // An entry that is already absent is not an error.
    if (error && error != std::errc::no_such_file_or_directory) return describe("Could not remove", entryPath_, error);
    return std::nullopt;
}

std::string XdgAutostartService::execArgument(const std::string& argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    // An empty argument is quoted so it still yields "" as one argument. For example, "/opt/My
    // App/x" becomes "/opt/My App/x" wrapped in quotes, and a '%' is doubled whether or not quotes
    // are added.
    const bool needsQuotes = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    if (needsQuotes) quoted += '"';
    for (char c : argument) {
        if (c == '%') {
            quoted += "%%";  // '%' starts a field code
            continue;
        }
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (needsQuotes) quoted += '"';
    // The value's own string escape applies on top of the quoting.
    std::string escaped;
    // Backslashes are doubled once more: /a$b becomes "/a\$b" after quoting and "/a\\$b" in the
    // final text.
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<std::string> XdgAutostartService::entryText(const fs::path& executable) {
    const std::string path = executable.string();
    // Entry lines end at a line break, so a path holding one could add keys of its own.
    if (!executable.is_absolute() || path.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    // The applications-menu entry's text, so both say the same (icon, comment).
    constexpr std::string_view execField = "@PYLONIX_DESKTOP_EXEC@";
    std::string text(desktopEntryTemplate);
    const auto at = text.find(execField);
    // Without the placeholder there would be no Exec value, so no entry text is produced.
    if (at == std::string::npos) return std::nullopt;
    text.replace(at, execField.size(), execArgument(path));
    // The enabled key is written explicitly as true; switchedOff reacts only to false.
    return text + "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace pylonix
