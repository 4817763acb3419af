// `make uninstall` (scripts/uninstall) over a prefix and a home folder of the
// test's own: the autostart entry the app wrote goes with the program it
// starts; an entry starting another copy stays.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Shared/XdgAutostartService.h"
#include "Utilities/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace pylonix::testing {
namespace {

namespace fs = std::filesystem;

// A prefix as `make install` leaves it, reduced to the program and the list
// of installed files.
void installInto(const fs::path& prefix) {
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "pylonix");
    std::ofstream(prefix / "bin" / "pylonix") << "#!/bin/sh\n";
    fs::permissions(prefix / "bin" / "pylonix", fs::perms::owner_all);
    std::ofstream(prefix / "lib" / "pylonix" / "install-manifest.txt")
        << (prefix / "bin" / "pylonix").string() << "\n"
        << (prefix / "lib" / "pylonix" / "install-manifest.txt").string() << "\n";
}

// The entry the app's "Launch at login" writes for `program`.
void autostart(const fs::path& configHome, const fs::path& program) {
    fs::create_directories(configHome / "autostart");
    std::ofstream(configHome / "autostart" / "pylonix.desktop") << *XdgAutostartService::entryText(program);
}

TEST(UninstallScript, RemovesTheAutostartEntryOfTheProgramItRemoves) {
    const fs::path script = fs::path(PYLONIX_FIXTURES_DIR).parent_path().parent_path() / "scripts" / "uninstall";
    struct Case {
        const char* name;
        const char* prefix;        // under the test's folder
        bool throughLink;          // uninstalled by a link to the prefix; the entry names the real path
        bool ownConfigHome;        // XDG_CONFIG_HOME set, HOME's .config holds another entry
        bool entryForThisPrefix;   // else the entry starts a copy elsewhere
    };
    for (const auto& c : std::vector<Case>{
             {"its own entry", "prefix", false, false, true},
             {"a prefix with a space and a quote", "pre fix \"q\"", false, false, true},
             {"uninstalled through a link", "real", true, false, true},
             {"XDG_CONFIG_HOME", "prefix", false, true, true},
             {"an entry of another copy", "prefix", false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root("pylonix-uninstall");
        const fs::path home = root / "home";
        const fs::path configHome = c.ownConfigHome ? root / "config" : home / ".config";
        const fs::path prefix = root / c.prefix;
        fs::path given = prefix;
        if (c.throughLink) {  // installed and uninstalled by the link's name; the app names its real path
            given = root / "link";
            fs::create_directories(prefix);
            fs::create_directory_symlink(prefix, given);
        }
        installInto(given);
        const fs::path other = root / "build" / "pylonix";
        fs::create_directories(other.parent_path());
        std::ofstream(other) << "#!/bin/sh\n";
        fs::permissions(other, fs::perms::owner_all);
        autostart(configHome, c.entryForThisPrefix ? prefix / "bin" / "pylonix" : other);
        if (c.ownConfigHome) autostart(home / ".config", other);

        std::vector<std::string> arguments{"-u", "XDG_CONFIG_HOME", "HOME=" + home.string()};
        if (c.ownConfigHome) arguments.push_back("XDG_CONFIG_HOME=" + configHome.string());
        arguments.push_back(script.string());
        arguments.push_back(given.string());
        ChildProcessOptions options;
        options.timeout = std::chrono::seconds(30);
        const auto result = runChildProcess("/usr/bin/env", arguments, options);
        ASSERT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
        EXPECT_FALSE(fs::exists(prefix / "bin" / "pylonix"));

        const fs::path entry = configHome / "autostart" / "pylonix.desktop";
        EXPECT_EQ(fs::exists(entry), !c.entryForThisPrefix);
        if (c.ownConfigHome) {
            EXPECT_TRUE(fs::exists(home / ".config" / "autostart" / "pylonix.desktop"));
        }
        // One line says so; nothing is said of an entry that stays.
        int said = 0;
        std::istringstream output(result.standardOutput);
        for (std::string line; std::getline(output, line);)
            if (line.find("autostart") != std::string::npos) {
                ++said;
                EXPECT_NE(line.find(entry.string()), std::string::npos) << line;
            }
        EXPECT_EQ(said, c.entryForThisPrefix ? 1 : 0) << result.standardOutput;
        EXPECT_TRUE(result.standardError.empty()) << result.standardError;
    }
}

}  // namespace
}  // namespace pylonix::testing
