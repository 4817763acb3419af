// `make install` and `make uninstall` (the Makefile's rules) with a PREFIX of
// spaces and quotes, over the program this build made. `cmake` is a stand-in
// on PATH: it keeps the prefix the rule configures with and installs this
// build there for real, so the build folder is neither configured nor built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Utilities/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace pylonix::testing {
namespace {

namespace fs = std::filesystem;

std::string textOfFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `make <rule> PREFIX=<prefix>` in the checkout, with the stand-in first on PATH and without
// what a make running the tests would hand down.
ChildProcessResult makeRule(const fs::path& root, const std::string& rule, const fs::path& prefix) {
    const fs::path source = fs::path(PYLONIX_FIXTURES_DIR).parent_path().parent_path();
    const char* path = std::getenv("PATH");
    ChildProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    return runChildProcess("/usr/bin/env",
                           {"-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL", "-u", "XDG_CONFIG_HOME",
                            "HOME=" + (root / "home").string(),
                            "PATH=" + (root / "tools").string() + ":" + (path ? path : "/usr/bin:/bin"),
                            "STAND_IN_DIR=" + (root / "tools").string(), "REAL_CMAKE=" PYLONIX_CMAKE,
                            "BUILD_DIR=" + fs::path(PYLONIX_BINARY).parent_path().string(), "make", "-C",
                            source.string(), "--no-print-directory", "-o", "deps", rule, "PREFIX=" + prefix.string()},
                           options);
}

TEST(MakeInstall, APrefixWithSpacesAndQuotesStaysOnePath) {
    if (!fs::exists(fs::path(PYLONIX_BINARY).parent_path() / "pylonix_gui.so"))
        GTEST_SKIP() << "`make install` installs a build with the tray app";
    for (const std::string name : {"a b", "it's \"quoted\"  twice"}) {
        SCOPED_TRACE(name);
        TemporaryDirectory root("pylonix-make-install");
        fs::create_directories(root / "tools");
        fs::create_directories(root / "home");
        const fs::path standIn = root / "tools" / "cmake";
        std::ofstream(standIn) << R"sh(#!/bin/sh
for argument in "$@"; do
  case "$argument" in
    -DCMAKE_INSTALL_PREFIX=*) printf '%s' "${argument#-DCMAKE_INSTALL_PREFIX=}" > "$STAND_IN_DIR/prefix" ;;
  esac
done
if [ "$1" = --install ]; then
  exec "$REAL_CMAKE" --install "$BUILD_DIR" --prefix "$(cat "$STAND_IN_DIR/prefix")"
fi
)sh";
        fs::permissions(standIn, fs::perms::owner_all);
        const fs::path prefix = root / name / "pre";

        const auto installed = makeRule(root.path(), "install", prefix);
        ASSERT_TRUE(installed.succeeded()) << installed.standardOutput << installed.standardError;
        EXPECT_EQ(textOfFile(root / "tools" / "prefix"), prefix.string());
        const fs::path manifest = prefix / "lib" / "pylonix" / "install-manifest.txt";
        ASSERT_TRUE(fs::exists(manifest));
        std::vector<fs::path> files;
        std::istringstream lines(textOfFile(manifest));
        for (std::string line; std::getline(lines, line);) files.emplace_back(line);
        EXPECT_NE(std::find(files.begin(), files.end(), prefix / "bin" / "pylonix"), files.end()) << textOfFile(manifest);
        for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;

        const auto uninstalled = makeRule(root.path(), "uninstall", prefix);
        ASSERT_TRUE(uninstalled.succeeded()) << uninstalled.standardOutput << uninstalled.standardError;
        EXPECT_TRUE(uninstalled.standardError.empty()) << uninstalled.standardError;
        for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_FALSE(fs::exists(prefix / "lib" / "pylonix"));
    }
}

}  // namespace
}  // namespace pylonix::testing
