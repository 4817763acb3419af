#pragma once
// A private temporary directory holding copies of the helper fixture
// scripts with the modes a test needs (git keeps only the executable bit).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/TemporaryDirectory.h"

namespace pylonix::testing {

class HelperSandbox {
public:
    // Mode 0700, owned by the test user.
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Copies tests/fixtures/helper/<fixture> to <name> in the sandbox with `mode`.
    std::string add(const std::string& fixture, const std::string& name = "com.pylonix.helper",
                    mode_t mode = 0755) const {
        const auto target = dir_ / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(PYLONIX_FIXTURES_DIR) / "helper" / fixture, target,
                                   std::filesystem::copy_options::overwrite_existing);
        if (::chmod(target.c_str(), mode) != 0) throw std::runtime_error("chmod failed");
        return target.string();
    }

    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

private:
    TemporaryDirectory dir_{"pylonix-helper"};
};

}  // namespace pylonix::testing
