// Where a file export goes: what each kind of target holds afterwards, the
// store's own files refused, and nothing left behind by an export that died.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Sessions/Store/PowerSessionExport.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/StoreTestSupport.h"
#include "Utilities/ExportTarget.h"
#include "Utilities/Uuid.h"
#include "support/DateArithmetic.h"
#include "support/StoreFaults.h"

namespace pylonix {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using StoreFaults::Call;

// What a path leads to (following symlinks unless told not to), or nothing.
struct Node {
    mode_t type = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    bool operator==(const Node&) const = default;
};

std::optional<Node> nodeAt(const fs::path& path, bool follow = true) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return Node{st.st_mode & S_IFMT, st.st_mode & 07777, st.st_ino};
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a FIFO while an export writes into it. It keeps a writer open too,
// so the reader sees the end only once finish() is called after the export.
class FifoReader {
public:
    explicit FifoReader(const fs::path& path)
        : reader_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          writer_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {
        if (!opened()) return;
        ::fcntl(reader_, F_SETFL, 0);
        drain_ = std::jthread([this] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;) drained_.append(buffer, n);
        });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool opened() const { return reader_ >= 0 && writer_ >= 0; }
    // What the FIFO carried.
    std::string finish() {
        if (writer_ >= 0) ::close(std::exchange(writer_, -1));
        if (drain_.joinable()) drain_.join();
        if (reader_ >= 0) ::close(std::exchange(reader_, -1));
        return drained_;
    }

private:
    int reader_;
    int writer_;
    std::string drained_;
    std::jthread drain_;
};

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class ExportTargetTest : public StoreTest {
protected:
    PowerSessionStore store = open();
    PowerSession session = store.startSession("Targets", PowerSessionSource::cli, 2.0, t0);

    void SetUp() override {
        for (int i = 0; i < 3; ++i) store.appendSample(session, fullState(addSeconds(t0, i)), {}, std::nullopt);
        store.stopSession(session, addSeconds(t0, 4));
    }

    void writeWithMode(const fs::path& path, const std::string& bytes, mode_t mode) {
        writeFile(path, bytes);
        ::chmod(path.c_str(), mode);
    }
};

// Each target as the user means it: a regular file replaced whole (keeping
// its mode), a symlink written through, a device or FIFO written in place,
// and read-only files and the store's own files refused untouched.
TEST_F(ExportTargetTest, EachKindOfTargetIsReplacedStreamedOrRefused) {
    const std::string text = store.exportJSONL(session, t0).text;
    const mode_t fresh = 0666 & ~currentUmask();
    fs::create_directory(dir / "real");

    struct Case {
        std::string name;                            // the target, in the test's folder
        std::function<bool(const fs::path&)> make;   // what is there before; false: cannot be made here
        std::string refusal;                         // the end of the error, empty when it is written
        mode_t type = S_IFREG;                       // what the name leads to afterwards
        mode_t mode = 0;                             // its permission bits afterwards (refused: unchanged)
        std::optional<std::string> bytes;            // what reading it gives afterwards
        bool inPlace = false;                        // the same file afterwards (written or refused)
        bool symlink = false;                        // the name itself stays a symlink
        bool fifo = false;                           // a reader drains it during the export
    };
    const auto nothing = [](const fs::path&) { return true; };
    const auto symlinkTo = [](std::string target, std::function<bool(const fs::path&)> then) {
        return [target, then](const fs::path& path) {
            fs::create_symlink(target, path);
            return then(path.parent_path() / target);
        };
    };
    const auto fileWith = [this](std::string bytes, mode_t mode) {
        return [this, bytes, mode](const fs::path& path) {
            writeWithMode(path, bytes, mode);
            return true;
        };
    };
    const std::string storeName = file.filename().string();
    const std::vector<Case> cases{
        {"new.jsonl", nothing, "", S_IFREG, fresh, text},
        {"old.jsonl", fileWith("old", 0640), "", S_IFREG, 0640, text},
        {"link.jsonl", symlinkTo("real/linked.jsonl", fileWith("old", 0600)), "", S_IFREG, 0600, text, false, true},
        {"dangling.jsonl", symlinkTo("real/created.jsonl", nothing), "", S_IFREG, fresh, text, false, true},
        {"fifo",
         [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         "", S_IFIFO, 0600, text, true, false, true},
        // Needs the right to make device nodes (root, mostly); the device discards what it gets.
        {"null",
         [](const fs::path& path) {
             if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) return false;
             ::chmod(path.c_str(), 0666);
             const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
             if (fd >= 0) ::close(fd);
             return fd >= 0;
         },
         "", S_IFCHR, 0666, "", true},
        // Refused for root too: no write permission bit is set.
        {"readonly.jsonl", fileWith("keep", 0444), "it is read-only.", S_IFREG, 0444, "keep", true},
        {"readonly-link.jsonl", symlinkTo("readonly.jsonl", nothing), "it is read-only.", S_IFREG, 0444, "keep",
         true, true},
        {"folder.jsonl", [](const fs::path& path) { return fs::create_directory(path); }, "it is a directory.",
         S_IFDIR, 0, std::nullopt, true},
        {storeName, nothing, "it is the session store itself.", S_IFREG, 0, std::nullopt, true},
        {storeName + "-wal", nothing, "it is the session store's -wal file.", S_IFREG, 0, std::nullopt, true},
        {storeName + "-shm", nothing, "it is the session store's -shm file.", S_IFREG, 0, std::nullopt, true},
        {"store-alias", symlinkTo(storeName, nothing), "it is the session store itself.", S_IFREG, 0, std::nullopt,
         true, true},
        // Not there, and must not appear: the store would take it for its own journal.
        {storeName + "-journal", nothing, "it is the session store's -journal file.", 0, 0, std::nullopt, true},
    };
    std::vector<std::string> expectedNames{"real"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        if (!nodeAt(path, false) && !c.make(path)) {
            std::cout << "[ SKIPPED  ] the target \"" << c.name << "\" cannot be made here\n";
            continue;
        }
        const auto before = nodeAt(path);

        std::optional<FifoReader> fifo;
        if (c.fifo) {
            fifo.emplace(path);
            ASSERT_TRUE(fifo->opened());
        }
        std::string error;
        try {
            EXPECT_EQ(store.exportJSONL(session, t0, path).sampleLines, 3u);
        } catch (const PowerSessionStoreError& e) {
            error = e.what();
        }
        const std::string drained = fifo ? fifo->finish() : "";

        if (nodeAt(path, false)) expectedNames.push_back(c.name);
        EXPECT_EQ(error, c.refusal.empty() ? "" : "Cannot export to " + path.string() + ": " + c.refusal);
        const auto after = nodeAt(path);
        if (c.type == 0) {
            EXPECT_FALSE(after.has_value());
            continue;
        }
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(after->type, c.type);
        EXPECT_EQ(after->mode, c.mode == 0 && before ? before->mode : c.mode);
        if (c.inPlace && before) {
            EXPECT_EQ(after->inode, before->inode);
        }
        if (c.symlink) {
            EXPECT_EQ(nodeAt(path, false)->type, mode_t{S_IFLNK});
        }
        if (c.bytes) {
            const std::string got = c.fifo ? drained : fileBytes(path);
            EXPECT_TRUE(got == *c.bytes) << got.size() << " bytes: " << got.substr(0, 40);
        }
    }
    // Nothing but the targets (and the store) is left in the folders.
    for (const auto& name : {storeName, storeName + "-shm", storeName + "-wal"})
        if (std::find(expectedNames.begin(), expectedNames.end(), name) == expectedNames.end())
            expectedNames.push_back(name);
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(namesIn(dir.path()), expectedNames);
    EXPECT_EQ(namesIn(dir / "real"), (std::vector<std::string>{"created.jsonl", "linked.jsonl"}));
    EXPECT_EQ(store.samples(session).size(), 3u);
    EXPECT_EQ(open().samples(session).size(), 3u);
}

// In a sticky folder anyone may write to (/tmp), a symlink is followed only
// when it belongs to the caller or to the folder's owner, as the kernel's
// protected symlinks rule has it: another user's link is refused, whether it
// ends the path or leads through it, and nothing is written anywhere.
// Elsewhere another user's link is followed as before.
TEST_F(ExportTargetTest, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    constexpr uid_t nobody = 65534;
    const std::string text = store.exportJSONL(session, t0).text;
    fs::create_directory(dir / "real");
    writeFile(dir / "real" / "victim", "system file");
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        const char* linkTarget;  // in "real"
        const char* output;      // below the link
        bool refused;
    };
    const uid_t me = ::geteuid();
    const std::vector<Case> cases{
        {"another user's link", 01777, me, nobody, "victim", "", true},
        {"another user's dangling link", 01777, me, nobody, "created", "", true},
        {"another user's link to a folder", 01777, me, nobody, ".", "victim", true},
        {"the caller's own link", 01777, me, me, "victim", "", false},
        {"the folder owner's link", 01777, nobody, nobody, "victim", "", false},
        {"a sticky folder only its owner writes", 01755, me, nobody, "victim", "", false},
        {"a shared folder without the sticky bit", 0777, me, nobody, "victim", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeWithMode(dir / "real" / "victim", "system file", 0644);
        fs::remove(dir / "real" / "created");
        const fs::path shared = dir / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        const fs::path link = shared / "x.jsonl";
        fs::create_symlink(dir / "real" / c.linkTarget, link);
        if (::lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)) != 0 ||
            ::chown(shared.c_str(), c.folderOwner, static_cast<gid_t>(-1)) != 0)
            GTEST_SKIP() << "giving a link to another user needs root";
        ::chmod(shared.c_str(), c.folderMode);
        const fs::path output = *c.output ? link / c.output : link;

        std::string error;
        try {
            store.exportJSONL(session, t0, output);
        } catch (const PowerSessionStoreError& e) {
            error = e.what();
        }
        if (c.refused) {
            EXPECT_EQ(error, "Cannot export to " + output.string() + ": " + link.string() +
                                 " is another user's symlink in a shared sticky folder, which is not followed.");
            EXPECT_TRUE(fileBytes(dir / "real" / "victim") == "system file");
            EXPECT_FALSE(fs::exists(dir / "real" / "created"));
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(fileBytes(dir / "real" / "victim") == text);
        }
        EXPECT_EQ(namesIn(dir / "real"), std::vector<std::string>{"victim"});
        EXPECT_EQ(nodeAt(link, false)->type, mode_t{S_IFLNK});
    }
}

// In the same shared sticky folder a FIFO or a regular file is written only
// when it belongs to the caller or to the folder's owner, as the kernel's
// protected FIFOs and regular files rules have it: the export neither
// replaces another user's file (a rename passes those rules) nor writes into
// another user's FIFO, and leaves both as they were. The folder that counts
// is the one the file is in, reached through the caller's own link too.
TEST_F(ExportTargetTest, AnotherUsersFileOrFifoInASharedStickyFolderIsNotWritten) {
    constexpr uid_t nobody = 65534;
    const uid_t me = ::geteuid();
    const std::string text = store.exportJSONL(session, t0).text;
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
        bool fifo;
        bool throughLink;  // exported through the caller's link in the test's folder
        bool refused;
    };
    const std::vector<Case> cases{
        {"another user's file", 01777, me, nobody, false, false, true},
        {"another user's FIFO", 01777, me, nobody, true, false, true},
        {"another user's file behind the caller's link", 01777, me, nobody, false, true, true},
        {"the caller's own file", 01777, me, me, false, false, false},
        {"the caller's own FIFO", 01777, me, me, true, false, false},
        {"the folder owner's file", 01777, nobody, nobody, false, false, false},
        {"the folder owner's FIFO", 01777, nobody, nobody, true, false, false},
        {"a sticky folder only its owner writes", 01755, me, nobody, false, false, false},
        {"a shared folder without the sticky bit", 0777, me, nobody, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = dir / "shared";
        fs::remove_all(shared);
        fs::remove(dir / "link.jsonl");
        fs::create_directory(shared);
        const fs::path target = shared / "theirs.jsonl";
        if (c.fifo)
            ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
        else
            writeWithMode(target, "their lines", 0666);
        ::chmod(target.c_str(), 0666);
        if (::chown(target.c_str(), c.fileOwner, static_cast<gid_t>(-1)) != 0 ||
            ::chown(shared.c_str(), c.folderOwner, static_cast<gid_t>(-1)) != 0)
            GTEST_SKIP() << "giving a file to another user needs root";
        ::chmod(shared.c_str(), c.folderMode);
        const fs::path output = c.throughLink ? dir / "link.jsonl" : target;
        if (c.throughLink) fs::create_symlink(target, output);
        const auto before = nodeAt(target);

        std::optional<FifoReader> fifo;
        if (c.fifo) {
            fifo.emplace(target);
            ASSERT_TRUE(fifo->opened());
        }
        std::string error;
        try {
            store.exportJSONL(session, t0, output);
        } catch (const PowerSessionStoreError& e) {
            error = e.what();
        }
        const std::string written = fifo ? fifo->finish() : fileBytes(target);
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        if (c.refused) {
            EXPECT_EQ(error, "Cannot export to " + output.string() + ": " + target.string() + " is another user's " +
                                 (c.fifo ? "FIFO" : "file") + " in a shared sticky folder, which is not written.");
            EXPECT_TRUE(written == (c.fifo ? "" : "their lines")) << written.substr(0, 40);
            EXPECT_EQ(nodeAt(target), before);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(written == text) << written.substr(0, 40);
        }
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{"theirs.jsonl"});
    }
}

// A file another user puts at the name while the export is under way is not
// replaced either: the rule holds when the export takes the name.
TEST_F(ExportTargetTest, AnotherUsersFileMadeDuringTheExportIsNotReplaced) {
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path target = shared / "new.jsonl";
    ExportTarget exporting(target);
    exporting.write("lines\n");
    writeWithMode(target, "their lines", 0666);
    if (::chown(target.c_str(), 65534, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "needs root";
    try {
        exporting.commit();
        ADD_FAILURE() << "replaced another user's file";
    } catch (const ExportTargetError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot export to " + target.string() + ": " + target.string() +
                                             " is another user's file in a shared sticky folder, which is not written.");
    }
    EXPECT_TRUE(fileBytes(target) == "their lines");
    EXPECT_EQ(namesIn(shared), std::vector<std::string>{"new.jsonl"});
}

// Nor one put there in the last moment, between the export's last look at
// the name and its taking it: a name found free is taken only while still
// free. On a file system whose rename cannot promise that (it answers
// EINVAL), a hard link takes the name instead, which can. The caller's own
// file put there then is replaced, as any file of the caller's is.
TEST_F(ExportTargetTest, AFilePutAtTheNameJustBeforeTheExportTakesItIsReplacedOnlyIfTheCallers) {
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* name;
        std::optional<Call> window;  // the call just before which the file is put there, if one is
        uid_t owner;
        int renameError;  // what the first rename (the one that replaces nothing) answers, 0 for what it does
        bool refused;
    };
    const std::vector<Case> cases{
        {"another user's file, before the rename", Call::fileRename, nobody, 0, true},
        {"the caller's own file, before the rename", Call::fileRename, ::geteuid(), 0, false},
        {"another user's file, before the link of a file system without that rename", Call::fileLink, nobody, EINVAL,
         true},
        {"the caller's own file, before the link of a file system without that rename", Call::fileLink, ::geteuid(),
         EINVAL, false},
        {"nothing, on a file system without that rename", std::nullopt, nobody, EINVAL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = dir / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        const fs::path target = shared / "new.jsonl";
        bool chowned = true;
        StoreFaults::before([&](Call call, std::string_view file) {
            if (call != c.window || file != target.filename().string() || fs::exists(target)) return;
            writeWithMode(target, "their lines", 0666);
            chowned = ::chown(target.c_str(), c.owner, static_cast<gid_t>(-1)) == 0;
        });
        std::optional<StoreFaults::Armed> unsupported;
        if (c.renameError) unsupported.emplace(Call::fileRename, 1, false, StoreFaults::Failure::io, c.renameError);
        std::string error;
        try {
            ExportTarget exporting(target);
            exporting.write("lines\n");
            exporting.commit();
        } catch (const ExportTargetError& e) {
            error = e.what();
        }
        unsupported.reset();
        StoreFaults::before({});
        if (!chowned) GTEST_SKIP() << "giving a file to another user needs root";
        if (c.refused) {
            EXPECT_EQ(error, "Cannot export to " + target.string() + ": " + target.string() +
                                 " is another user's file in a shared sticky folder, which is not written.");
            EXPECT_TRUE(fileBytes(target) == "their lines");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(fileBytes(target) == "lines\n");
        }
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{"new.jsonl"});
    }
}

// What fails once the lines are under way reaches the store's caller as the
// store's error, as a refusal does: here a device that takes nothing.
TEST_F(ExportTargetTest, AFailedWriteIsTheStoresError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    try {
        store.exportJSONL(session, t0, "/dev/full");
        ADD_FAILURE() << "wrote to /dev/full";
    } catch (const PowerSessionStoreError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write the export to \"/dev/full\": No space left on device");
    }
}

// An export killed half-way leaves the target as it was and no file of its
// own in the folder.
TEST_F(ExportTargetTest, AKilledExportLeavesNothingBehind) {
    const fs::path target = dir / "killed.jsonl";
    writeFile(target, "before");
    const auto names = namesIn(dir.path());
    const PowerSessionSummary summary = store.summary(session);

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stops with the envelope written, before the first sample.
        try {
            ExportTarget out = PowerSessionExport::openTarget(target, file);
            PowerSessionExport::file(out, "0.14.0", t0, session, summary, [&](const auto&) {
                const char byte = 1;
                (void)!::write(ready[1], &byte, 1);
                for (;;) ::pause();
            });
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(namesIn(dir.path()), names);
    EXPECT_EQ(fileBytes(target), "before");
}

// The temporary file of an export that died (one that no export holds any
// more) goes with the next export into its folder; one in use stays.
TEST_F(ExportTargetTest, TheNextExportRemovesStaleTemporaries) {
    const std::string stale = ".session.jsonl." + Uuid::random().string() + ".tmp";
    const std::string live = ".other.jsonl." + Uuid::random().string() + ".tmp";
    writeFile(dir / stale, "half an export");
    writeFile(dir / live, "an export under way");
    const int held = ::open((dir / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Names of other programs' files that only look alike.
    const std::vector<std::string> others{".notes.tmp", "x." + Uuid::random().string() + ".tmp",
                                          ".y.not-an-id.tmp"};
    for (const auto& name : others) writeFile(dir / name, "mine");

    store.exportJSONL(session, t0, dir / "session.jsonl");
    ::close(held);

    std::vector<std::string> expected = others;
    for (const auto& name : {live, std::string("session.jsonl"), file.filename().string(),
                             file.filename().string() + "-shm", file.filename().string() + "-wal"})
        expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
}

}  // namespace
}  // namespace pylonix
