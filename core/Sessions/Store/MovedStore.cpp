#include "Sessions/Store/MovedStore.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/ConnectionRules.h"
#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Utilities/FreeName.h"

namespace pylonix::MovedStore {

namespace {

// Syncs the file (or folder) at `path`, opened with `flags`, to the disk.
bool syncFile(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Whether a process other than this one holds a lock on the file at `path`
// (every connection that uses a store's log holds one on its shared index),
// as the kernel answers by the file itself, on every file system and across
// PID namespaces; true when that cannot be asked. The question is asked on a
// descriptor this process already has of the file, where it has one:
// closing a descriptor of its own would let go of every lock this process
// holds on that file, SQLite's among them.
// REQUIRES: no other thread of this process opens a store at this path
// meanwhile (the descriptor looked for could be missed, then closed under
// it); none does where the store's file is gone, which its callers check.
bool lockedByAnotherProcess(const std::filesystem::path& path) {
    if (!OpenFileNames::canTellDescriptors()) return true;
    int fd = OpenFileNames::descriptorOf(path).value_or(-1);
    const bool opened = fd < 0;
    if (opened) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno != ENOENT;
    // A write lock over the whole file meets every lock anyone holds on it,
    // SQLite's read lock on the index's last byte among them; the locks of
    // this process never meet it.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool asked = ::fcntl(fd, F_GETLK, &lock) == 0;
    if (opened) ::close(fd);
    return !asked || lock.l_type != F_UNLCK;
}

// What lies at a store's path when its file is not there: the log or the
// shared index of a file that was moved (or is being moved) while a
// connection used them by these names. A store made at the path now would
// take that log for its own, and replay or delete it. The companions are
// looked for first: a store being made by another process has its file
// before them, so a file missing after they were seen is gone, where one
// missing before them may only be new.
enum class LeftBehind {
    nothing,
    inUse,  // a live process uses them: it moves them beside the file once it finds the move
    log,    // nobody uses the log: it stays until a user moves it
};

LeftBehind companionsWithoutFile(const std::filesystem::path& path) {
    std::error_code ignored;
    const bool log = std::filesystem::exists(path.string() + "-wal", ignored);
    const bool index = std::filesystem::exists(path.string() + "-shm", ignored);
    if ((!log && !index) || std::filesystem::exists(path, ignored)) return LeftBehind::nothing;
    // This process's own use counts: it has not found the move yet either.
    const std::filesystem::path shared = path.string() + "-shm";
    if (OpenFileNames::heldOpen(shared) || lockedByAnotherProcess(shared)) return LeftBehind::inUse;
    // An index alone describes no log: SQLite makes it anew for a new store.
    return log ? LeftBehind::log : LeftBehind::nothing;
}

PowerSessionStoreError logLeftBehind(const std::filesystem::path& path) {
    return PowerSessionStoreError("The session store \"" + path.string() + "\" is not there, but its log \"" +
                                  path.string() +
                                  "-wal\" is: it holds the store's last changes. If the store was moved, move the log "
                                  "beside it under its new name followed by \"-wal\", or move the store back; no new "
                                  "store is made here while the log is there.");
}

constexpr int autoCheckpointFrames = 1000;  // SQLite's own default

// SQLite's own hook after a commit, but for a file that moved: checked at
// each commit, since the move is found only after the commit that crossed it.
int checkpointUnlessMoved(void*, sqlite3* db, const char* name, int frames) {
    if (frames < autoCheckpointFrames) return SQLITE_OK;
    int moved = 0;
    if (sqlite3_file_control(db, name, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) return SQLITE_OK;
    // As SQLite's own: a failure leaves the log to a later one.
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// The files this process's stores have open, by device and inode number:
// how many stores hold each, and whether keepLogFrom() marked it.
struct KeptFrom {
    struct Held {
        int stores = 0;
        bool logKept = false;
    };
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, Held> files;
};

KeptFrom& keptFrom() {
    static KeptFrom kept;
    return kept;
}

}  // namespace

FileHeld::FileHeld(dev_t device, ino_t inode) : device_(device), inode_(inode) {
    KeptFrom& kept = keptFrom();
    const std::lock_guard held(kept.lock);
    ++kept.files[{device_, inode_}].stores;
}

FileHeld::~FileHeld() {
    KeptFrom& kept = keptFrom();
    const std::lock_guard held(kept.lock);
    const auto file = kept.files.find({device_, inode_});
    assert(file != kept.files.end());
    if (--file->second.stores == 0) kept.files.erase(file);
}

void keepLogFrom(dev_t device, ino_t inode) {
    KeptFrom& kept = keptFrom();
    const std::lock_guard held(kept.lock);
    const auto file = kept.files.find({device, inode});
    assert(file != kept.files.end());
    if (file != kept.files.end()) file->second.logKept = true;
}

bool logKeptFrom(dev_t device, ino_t inode) {
    KeptFrom& kept = keptFrom();
    const std::lock_guard held(kept.lock);
    const auto file = kept.files.find({device, inode});
    return file != kept.files.end() && file->second.logKept;
}

PowerSessionStoreError movedAway(const std::filesystem::path& path) {
    return PowerSessionStoreError("The session store \"" + path.string() + "\" was moved or is being moved; try again.");
}

void checkNothingLeftBehind(const std::filesystem::path& path) {
    switch (companionsWithoutFile(path)) {
        case LeftBehind::nothing: return;
        case LeftBehind::inUse: throw movedAway(path);
        case LeftBehind::log: throw logLeftBehind(path);
    }
}

bool hasMoved(SQLite::Database& db) {
    int moved = 0;
    return sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

bool moveCompanionsBeside(const std::filesystem::path& was, const OpenFileNames::Place& now) {
    // A store this process has open took the old name: what is beside it is its own.
    if (OpenFileNames::heldOpen(was)) return true;
    // The log first, the index after it: the index describes the log, and
    // never goes where its log cannot follow.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = was.string() + suffix;
        if (!OpenFileNames::heldOpen(from)) continue;  // gone, or another store's
        if (now.removed) {
            ::unlink(from.c_str());
            continue;
        }
        // Never over a file of that name: another program that opened the
        // file by its new name has its own log and index there, and as the
        // last to close it would delete ours by that name.
        if (!now.path || renameToFreeName(AT_FDCWD, from.c_str(), AT_FDCWD, (now.path->string() + suffix).c_str()) != 0)
            return std::string_view(suffix) != "-wal";
    }
    return true;
}

std::optional<std::filesystem::path> copyWholeBeside(SQLite::Database& db, const std::filesystem::path& now) {
    const std::filesystem::path folder = now.parent_path();
    const std::string stem = now.stem().string();
    const std::string extension = now.extension().string();
    for (int n = 1; n <= 100; ++n) {
        const std::filesystem::path copy =
            folder / (stem + (n == 1 ? " (copy)" : " (copy " + std::to_string(n) + ")") + extension);
        // Made here, empty, so that the copy never goes into another's file.
        const int made = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        ::close(made);
        try {
            // One read of the file and the log as this connection sees them,
            // written out in full; synced as the store's commits are.
            SQLite::Statement into(db, "VACUUM INTO ?");
            into.bind(1, copy.string());
            into.exec();
            if (!syncFile(copy, O_RDONLY) || !syncFile(folder, O_RDONLY | O_DIRECTORY))
                throw std::system_error(errno, std::generic_category());
            return copy;
        } catch (const std::exception&) {
            // Named to nobody yet: a copy cut short goes.
            ::unlink(copy.c_str());
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void dropCompanionsCopied(const std::filesystem::path& was, std::uintmax_t logSize) {
    const std::string log = was.string() + "-wal";
    const std::string index = was.string() + "-shm";
    const auto logDescriptor = OpenFileNames::descriptorOf(log);
    struct stat status {};
    if (!logDescriptor || !OpenFileNames::heldOpen(index) || ::fstat(*logDescriptor, &status) != 0 ||
        static_cast<std::uintmax_t>(status.st_size) != logSize || lockedByAnotherProcess(index))
        return;
    ::unlink(log.c_str());
    ::unlink(index.c_str());
}

void checkpointAfterCommits(sqlite3* db) { sqlite3_wal_hook(db, &checkpointUnlessMoved, nullptr); }

bool checkpointIntoMovedFile(SQLite::Database& db, const std::filesystem::path& now, bool closing) {
    // REQUIRES: no transaction open on `db`, not even a statement's read: a
    // read it held would keep the checkpoint from copying the whole log.
    assert(noTransactionOpen(db.getHandle()));
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return false;
    const sqlite3_io_methods& io = *file->pMethods;
    // Every connection to a file in WAL mode holds a shared lock on it for
    // as long as it is open, so the exclusive lock is had only when no
    // other connection has it open, and while held it keeps a new one from
    // reading. SQLite takes it the same way before its checkpoint at a last
    // connection's close. (A shared lock first: a connection holds one from
    // its first read.)
    if (io.xLock(file, SQLITE_LOCK_SHARED) != SQLITE_OK) return false;
    bool whole = false;
    if (io.xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK) {
        int logFrames = -1;
        int copied = -1;
        whole = sqlite3_wal_checkpoint_v2(db.getHandle(), "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames,
                                          &copied) == SQLITE_OK &&
                logFrames == copied;
        // Only the log and index this connection has open: names beside the
        // file that another store took are left alone.
        if (whole && closing)
            for (const char* suffix : {"-wal", "-shm"})
                if (const std::string companion = now.string() + suffix; OpenFileNames::heldOpen(companion))
                    ::unlink(companion.c_str());
    }
    // Back to SHARED, whether the exclusive lock was had or refused. A
    // refused one is left at PENDING (SQLite takes that first, then fails on
    // another process's shared lock), and PENDING keeps every new connection,
    // in this process or another, from reading the file until it goes: left
    // there, they would wait out their busy timeout and fail.
    io.xUnlock(file, SQLITE_LOCK_SHARED);
    return whole;
}

}  // namespace pylonix::MovedStore
