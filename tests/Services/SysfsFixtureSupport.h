#pragma once
// Fake sysfs trees for the hardware readers: the checked-in fixtures, or a private copy of one
// that a test may change between reads.
#include <filesystem>
#include <fstream>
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

    void write(const std::string& relative, const std::string& text) const {
        const auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    }
    void remove(const std::string& relative) const { std::filesystem::remove_all(root_ / relative); }
    void rename(const std::string& from, const std::string& to) const {
        std::filesystem::rename(root_ / from, root_ / to);
    }

private:
    TemporaryDirectory root_{"pylonix-sysfs"};
};

}  // namespace pylonix::testing
