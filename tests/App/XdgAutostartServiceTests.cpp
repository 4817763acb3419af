/*
 * Tests for XdgAutostartService, which writes, reads back and removes the desktop entry that
 * starts the app at login, under the autostart folder of a given configuration home. The fixture
 * gives each test a fresh folder holding a stub executable. The service is built from that
 * folder's configuration home and the stub. Separate tests cover whether the entry counts as
 * switched on, write failures, which executable the entry names, how a path is quoted in Exec, and
 * that the text matches the applications-menu template.
 */
#include "Shared/XdgAutostartService.h"
#include "Shared/GuiModule.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pylonix {
namespace {

namespace fs = std::filesystem;

class XdgAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and sibling tests out of each other's
        // folders; remove_all then clears anything an earlier run with the same id left behind.
        root_ = fs::temp_directory_path() / ("pylonix-autostart-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // The folder name has a space, so every Exec line built from this path must come out
        // quoted.
        executable_ = root_ / "bin dir" / "pylonix";
        fs::create_directories(executable_.parent_path());
        std::ofstream(executable_) << "#!/bin/sh\n";
        fs::permissions(executable_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Each call builds a new service over the given configuration home and the fixture's stub
    // executable.
    XdgAutostartService service(const fs::path& configHome) { return {configHome, executable_}; }
    static std::string read(const fs::path& path) {
        std::ostringstream text;
        // A missing or unreadable file yields an empty string, so callers assert on its content
        // rather than on success.
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    fs::path root_;
    fs::path executable_;
};

TEST_F(XdgAutostart, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    // The configuration home does not exist yet, so registering must create it and its autostart
    // folder.
    auto items = service(root_ / "config");  // not there yet: created on register
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);

    EXPECT_EQ(items.registerApp(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
    const auto entry = root_ / "config" / "autostart" / "pylonix.desktop";
    EXPECT_EQ(items.entryPathForTesting(), entry);
    const std::string text = read(entry);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Pylonix\n")) << text;
    // Because the path contains a space, Exec holds it in double quotes, as execArgument produces.
    EXPECT_NE(text.find("\nExec=\"" + executable_.string() + "\"\n"), std::string::npos) << text;
    // Masking with perms::all drops type bits; the entry must be mode 0644.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Nothing but the entry is left behind (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator{}), 1);

    EXPECT_EQ(items.registerApp(), std::nullopt);  // again: rewritten in place
    EXPECT_EQ(items.unregisterApp(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
    // Removing an entry that is already gone reports success, not an error.
    EXPECT_EQ(items.unregisterApp(), std::nullopt);  // already gone
}

TEST_F(XdgAutostart, EntriesSwitchedOffByTheDesktopAreNotRegistered) {
    const struct {
        const char* body;
        LoginItemStatus expected;
    } cases[] = {
        {"[Desktop Entry]\nExec=x\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden = true\r\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},  // another group's key
        {"", LoginItemStatus::enabled},
    };
    auto items = service(root_ / "config");
    fs::create_directories(items.entryPathForTesting().parent_path());
    for (const auto& c : cases) {
        // Each case truncates and rewrites the same entry file, so no earlier body leaks into the
        // next case.
        std::ofstream(items.entryPathForTesting()) << c.body;
        EXPECT_EQ(items.status(), c.expected) << c.body;
    }
    // Registering again replaces the switched-off entry.
    EXPECT_EQ(items.registerApp(), std::nullopt);
    EXPECT_EQ(items.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostart, MissingExecutableAndUnusableDirectories) {
    // A path that does not exist yields notFound. Registering it returns an error and writes no
    // entry.
    XdgAutostartService missing(root_ / "config", root_ / "nowhere" / "pylonix");
    EXPECT_EQ(missing.status(), LoginItemStatus::notFound);
    const auto error = missing.registerApp();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("was not found"), std::string::npos);
    EXPECT_FALSE(fs::exists(missing.entryPathForTesting()));

    // Existence alone is not enough: a file without the execute bit also counts as notFound.
    fs::permissions(executable_, fs::perms::owner_read | fs::perms::owner_write);  // not executable
    EXPECT_EQ(service(root_ / "config").status(), LoginItemStatus::notFound);
    fs::permissions(executable_, fs::perms::owner_all);

    // The configuration "directory" is a file: nothing can be registered.
    std::ofstream(root_ / "file") << "x";
    auto blocked = service(root_ / "file");
    EXPECT_EQ(blocked.status(), LoginItemStatus::unavailable);
    EXPECT_TRUE(blocked.registerApp());
    // A relative configuration home is treated as unusable, just like one that is a plain file.
    EXPECT_EQ(service("relative/config").status(), LoginItemStatus::unavailable);

    // An entry that is a directory cannot be read as one.
    auto odd = service(root_ / "config");
    // A directory sitting at the entry's path cannot be read as an entry, so status reports
    // unavailable rather than enabled.
    fs::create_directories(odd.entryPathForTesting());
    EXPECT_EQ(odd.status(), LoginItemStatus::unavailable);
}

TEST_F(XdgAutostart, WriteFailuresAreReportedAndLeaveNothingBehind) {
    // A directory where the entry belongs: the final rename fails.
    auto items = service(root_ / "config");
    // A non-empty directory cannot be replaced by a rename, so registering fails at its last step.
    fs::create_directories(items.entryPathForTesting());
    std::ofstream(items.entryPathForTesting() / "keep") << "x";
    const auto error = items.registerApp();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Could not write " + items.entryPathForTesting().string() + ": ")) << *error;
    // One item left means only the blocking directory remains; the file written before the rename
    // was cleaned up.
    EXPECT_EQ(std::distance(fs::directory_iterator(items.entryPathForTesting().parent_path()), fs::directory_iterator{}), 1);
}

// The entry starts an installed copy rather than a build folder's, which may
// be moved or cleaned; an installed copy that runs names itself.
TEST_F(XdgAutostart, TheEntryStartsTheInstalledCopyWhenThereIsOne) {
    // Creates a stub program with its parent folders and returns its path. Passing false leaves it
    // readable but not executable.
    const auto program = [&](const fs::path& path, bool executable = true) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    };
    const auto build = program(root_ / "build" / "pylonix");
    program(root_ / "build" / GuiModule::fileName);
    const auto installed = program(root_ / "prefix" / "bin" / "pylonix");
    const auto module = program(root_ / "prefix" / "lib" / "pylonix" / GuiModule::fileName);
    const auto other = program(root_ / "other" / "bin" / "pylonix");
    program(root_ / "other" / "lib" / "pylonix" / GuiModule::fileName);
    const auto bare = program(root_ / "bare" / "bin" / "pylonix");  // no module beside or under it
    const auto locked = program(root_ / "locked" / "bin" / "pylonix", false);
    program(root_ / "locked" / "lib" / "pylonix" / GuiModule::fileName);
    // For the first case, self is build/pylonix and the installed copy is prefix/bin/pylonix,
    // which is executable with its module under prefix/lib/pylonix, so the installed copy is
    // chosen. Each other case lacks one of these and falls back to self.
    const struct {
        fs::path self, installed, expected;
        const char* why;
    } cases[] = {
        {build, installed, installed, "build folder, installed copy present"},
        {build, root_ / "nowhere" / "bin" / "pylonix", build, "nothing installed there"},
        {build, bare, build, "an executable without its module is not an installation"},
        {build, locked, build, "installed copy not executable"},
        {build, "", build, "no installation configured"},
        {build, "bin/pylonix", build, "relative path"},
        {other, installed, other, "an installed copy elsewhere names itself"},
    };
    for (const auto& c : cases) EXPECT_EQ(XdgAutostartService::launchExecutable(c.self, c.installed), c.expected) << c.why;

    // The launcher finds the module beside it, else where an installation put it.
    EXPECT_EQ(GuiModule::path(build.parent_path()), build.parent_path() / GuiModule::fileName);
    // Nothing sits beside the installed copy, so the module under ../lib/pylonix is found.
    EXPECT_EQ(GuiModule::path(installed.parent_path()), module);
    // With no module anywhere, the path beside the executable is returned even though it does not
    // exist.
    EXPECT_EQ(GuiModule::path(bare.parent_path()), bare.parent_path() / GuiModule::fileName);
}

// The autostart entry says what the applications-menu entry says (name,
// comment, icon, categories); only the autostart switch is its own.
TEST_F(XdgAutostart, TheEntryMatchesTheMenuEntry) {
    // The menu template lives in data/, two levels above the fixtures folder.
    std::string menu = read(fs::path(PYLONIX_FIXTURES_DIR).parent_path().parent_path() / "data" / "pylonix.desktop.in");
    ASSERT_FALSE(menu.empty());
    const std::string exec = "@PYLONIX_DESKTOP_EXEC@";
    // Substituting the same quoted Exec value makes the autostart text comparable byte for byte
    // with the menu entry.
    menu.replace(menu.find(exec), exec.size(), XdgAutostartService::execArgument(executable_.string()));

    auto items = service(root_ / "config");
    ASSERT_EQ(items.registerApp(), std::nullopt);
    const std::string text = read(items.entryPathForTesting());
    EXPECT_EQ(text, menu + "X-GNOME-Autostart-enabled=true\n");
    EXPECT_NE(text.find("\nIcon=pylonix\n"), std::string::npos) << text;
}

TEST(XdgAutostartExec, PathsStayOneArgument) {
    // A plain path stays bare. Spaces, '$', '"', '`' or '\' wrap it in double quotes, and within
    // them each of those characters gets a backslash that is itself escaped. So '$' is preceded by
    // two backslashes, and one backslash becomes four. '%' is doubled and needs no quotes.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/pylonix", "/usr/bin/pylonix"},
        {"/opt/my apps/pylonix", "\"/opt/my apps/pylonix\""},
        {"/opt/$HOME/pylonix", "\"/opt/\\\\$HOME/pylonix\""},
        {"/opt/a\"b/pylonix", "\"/opt/a\\\\\"b/pylonix\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/pylonix", "/opt/100%%/pylonix"},
        {"/opt/`x`;rm", "\"/opt/\\\\`x\\\\`;rm\""},
    };
    for (const auto& c : cases) EXPECT_EQ(XdgAutostartService::execArgument(c.path), c.exec) << c.path;
    // A newline cannot fit in a one-line key, and a relative path cannot be launched, so entryText
    // returns an empty optional for both.
    EXPECT_FALSE(XdgAutostartService::entryText("/opt/line\nbreak/pylonix"));
    EXPECT_FALSE(XdgAutostartService::entryText("relative/pylonix"));
}

}  // namespace
}  // namespace pylonix
