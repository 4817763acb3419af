// The export target on its own, without a store: the files its caller names
// are refused however the target reaches them, in the caller's words, with
// the target's own error; anything else is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Utilities/ExportTarget.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

namespace fs = std::filesystem;

std::string exportTargetBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExportTarget, TheFilesTheCallerNamesAreRefusedHoweverTheyAreReached) {
    testing::TemporaryDirectory dir;
    const fs::path kept = dir / "kept.db";
    std::ofstream(kept) << "kept";
    fs::create_symlink(kept, dir / "symlink");
    fs::create_hard_link(kept, dir / "hard-link");
    fs::create_directory(dir / "sub");
    const std::vector<ExportTarget::Refused> refused{
        {kept, "it is kept."},
        {dir / "kept.db-log", "it is kept's log."},
        {dir / "absent", "it is not there yet."},
    };
    struct Case {
        fs::path output;
        std::string refusal;  // empty: written
    };
    const std::vector<Case> cases{
        {kept, "it is kept."},
        {dir / "sub" / ".." / "kept.db", "it is kept."},
        {dir / "symlink", "it is kept."},
        {dir / "hard-link", "it is kept."},
        {dir / "kept.db-log", "it is kept's log."},
        {dir / "absent", "it is not there yet."},
        {dir / "other", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.string());
        std::string error;
        try {
            ExportTarget target(c.output, refused);
            target.write("lines\n");
            target.commit();
        } catch (const ExportTargetError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.refusal.empty() ? "" : "Cannot export to " + c.output.string() + ": " + c.refusal);
        if (c.refusal.empty()) {
            EXPECT_EQ(exportTargetBytes(c.output), "lines\n");
        }
    }
    EXPECT_EQ(exportTargetBytes(kept), "kept");
    EXPECT_FALSE(fs::exists(dir / "kept.db-log"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// A write that fails is the target's error too, naming the output.
TEST(ExportTarget, AFailedWriteThrowsItsOwnError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ExportTarget target("/dev/full");
    try {
        target.write("lines\n");
        ADD_FAILURE() << "wrote to /dev/full";
    } catch (const ExportTargetError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write the export to \"/dev/full\": No space left on device");
    }
}

}  // namespace
}  // namespace pylonix
