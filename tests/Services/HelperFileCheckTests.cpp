/*
 * Checks HelperFileCheck::untrustedReason against files built in a HelperSandbox. It gives nullopt
 * for a helper it trusts and otherwise the reason it refuses. The required owner is passed in as a
 * user id, and with none given, root is required. Each case gets a fresh sandbox so one case's
 * modes cannot affect the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Services/HelperFileCheck.h"
#include "Services/HelperTestSupport.h"

using namespace pylonix;
using pylonix::testing::HelperSandbox;

TEST(HelperFileCheck, TrustsOnlyAnOwnedFileNobodyElseCanReplace) {
    struct Case {
        const char* what;
        mode_t fileMode;
        mode_t dirMode;
        std::optional<std::string> reason;
    };
    // Setuid (04755) is still trusted and a sticky world-writable directory (01777) is still
    // refused, so only the group and other write bits decide.
    const Case cases[] = {
        {"owned, 0755 in a 0700 directory", 0755, 0700, std::nullopt},
        {"setuid, read-only for others", 04755, 0755, std::nullopt},
        {"not executable (still trusted; running it fails later)", 0644, 0755, std::nullopt},
        {"group-writable file", 0775, 0755, "Helper is writable by group or others"},
        {"world-writable file", 0757, 0755, "Helper is writable by group or others"},
        {"group-writable directory", 0755, 0775, "Helper directory is writable by group or others"},
        {"world-writable directory", 0755, 01777, "Helper directory is writable by group or others"},
    };
    for (const auto& c : cases) {
        HelperSandbox sandbox;
        const std::string helper = sandbox.add("ok.sh", "tools/helper", c.fileMode);
        // add creates the tools directory with default permissions, so its mode is set afterwards.
        ASSERT_EQ(::chmod(sandbox.path("tools").c_str(), c.dirMode), 0);
        EXPECT_EQ(HelperFileCheck::untrustedReason(helper, ::getuid()), c.reason) << c.what;
    }
}

// A symlink is refused even though its target is trusted, and a path through a regular file counts
// as not installed rather than as an error.
TEST(HelperFileCheck, RefusesLinksOtherFilesAndOtherOwners) {
    HelperSandbox sandbox;
    const std::string helper = sandbox.add("ok.sh", "helper");
    std::filesystem::create_symlink(helper, sandbox.path("link"));
    std::filesystem::create_directory(sandbox.path("folder"));
    const uid_t me = ::getuid();

    EXPECT_EQ(HelperFileCheck::untrustedReason(sandbox.path("link"), me), "Helper is not a regular file");
    EXPECT_EQ(HelperFileCheck::untrustedReason(sandbox.path("folder"), me), "Helper is not a regular file");
    EXPECT_EQ(HelperFileCheck::untrustedReason(sandbox.path("missing"), me), "Helper is not installed");
    EXPECT_EQ(HelperFileCheck::untrustedReason(sandbox.path("helper/below-a-file"), me), "Helper is not installed");
    // The message names the uid that was required.
    EXPECT_EQ(HelperFileCheck::untrustedReason(helper, me + 1), "Helper is not owned by user " + std::to_string(me + 1));
    if (me != 0) {
        EXPECT_EQ(HelperFileCheck::untrustedReason(helper), "Helper is not owned by root");
    }
}

// After the directory is given to uid 501, the directory is blamed. Once the file is given away
// too, the file owner is reported, so the file's owner is checked before its directory's.
TEST(HelperFileCheck, RefusesADirectoryOwnedBySomeoneElse) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
    HelperSandbox sandbox;
    const std::string helper = sandbox.add("ok.sh", "tools/helper");
    EXPECT_EQ(HelperFileCheck::untrustedReason(helper), std::nullopt);
    ASSERT_EQ(::chown(sandbox.path("tools").c_str(), 501, 20), 0);
    EXPECT_EQ(HelperFileCheck::untrustedReason(helper), "Helper directory is not owned by root");
    ASSERT_EQ(::chown(helper.c_str(), 501, 20), 0);
    EXPECT_EQ(HelperFileCheck::untrustedReason(helper), "Helper is not owned by root");
}
