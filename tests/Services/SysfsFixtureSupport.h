#pragma once
// Fake sysfs trees for the hardware readers: the checked-in fixtures, or a private copy of one
// that a test may change between reads.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pylonix::testing {

inline std::filesystem::path sysfsFixture(const std::string& name) {
    return std::filesystem::path(PYLONIX_FIXTURES_DIR) / name;
}

class SysfsFixtureCopy {
public:
    explicit SysfsFixtureCopy(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pylonix-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
        root_ = pattern;
        std::filesystem::copy(sysfsFixture(name), root_, std::filesystem::copy_options::recursive);
    }
    ~SysfsFixtureCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    SysfsFixtureCopy(const SysfsFixtureCopy&) = delete;
    SysfsFixtureCopy& operator=(const SysfsFixtureCopy&) = delete;

    const std::filesystem::path& root() const { return root_; }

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
    std::filesystem::path root_;
};

}  // namespace pylonix::testing
