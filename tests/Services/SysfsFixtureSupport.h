#pragma once
// Fake sysfs trees for the hardware readers: the checked-in fixtures, or a private copy of one
// that a test may change between reads.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TemporaryDirectory.h"

namespace pylonix::testing {

inline std::filesystem::path sysfsFixture(const std::string& name) {
    return std::filesystem::path(PYLONIX_FIXTURES_DIR) / name;
}

class SysfsFixtureCopy {
public:
    explicit SysfsFixtureCopy(const std::string& name) {
        std::filesystem::copy(sysfsFixture(name), root(), std::filesystem::copy_options::recursive);
    }

    const std::filesystem::path& root() const { return root_.path(); }

    // A power supply's uevent reports its attributes, as the kernel's does: writing or removing
    // an attribute changes its line there too.
    void write(const std::string& relative, const std::string& text) const {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
        report(path, text);
    }
    void remove(const std::string& relative) const {
        std::filesystem::remove_all(root_ / relative);
        report(root_ / relative, std::nullopt);
    }
    void rename(const std::string& from, const std::string& to) const {
        std::filesystem::rename(root_ / from, root_ / to);
    }

private:
    static void report(const std::filesystem::path& attribute, const std::optional<std::string>& text) {
        const auto uevent = attribute.parent_path() / "uevent";
        const auto name = attribute.filename().string();
        if (name == "uevent" || attribute.parent_path().parent_path().filename() != "power_supply" ||
            !std::filesystem::exists(uevent))
            return;
        std::string key = "POWER_SUPPLY_";
        for (const char c : name) key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        key.push_back('=');
        std::ifstream in(uevent);
        std::string lines, line;
        while (std::getline(in, line))
            if (!line.starts_with(key)) lines += line + "\n";
        if (text) lines += key + *text + "\n";
        std::ofstream(uevent, std::ios::trunc) << lines;
    }

    TemporaryDirectory root_{"pylonix-sysfs"};
};

}  // namespace pylonix::testing
