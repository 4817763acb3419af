#pragma once
// A SQLite file layer for tests, made the default when the test program
// loads, so it sits under the store's own layer (which wraps whatever layer
// is the default when it is first used) and every connection of the program
// goes through it. Unarmed it hands every call on unchanged. Armed, it fails
// calls with SQLite's own error codes, as a failing disk does: the store
// meets the errors it would meet, not a text made up in SQL.
//   failAt(): the Nth read, write, sync or truncate from now (and, when
//     persistent, every later one of that kind), as an I/O error or, for a
//     write, as a full disk;
//   failSyncsWhile(): every sync of the files whose names end so, while a
//     condition holds (the data written, the sync refused: EIO).
// The program's own calls on files that are not SQLite's (the lock files,
// an export's target) reach the same failures where the test program links
// StoreFaultCalls.cpp, which stands in for open, write, fsync, flock,
// rename, link and unlink: failAt() one of the file* kinds fails the Nth
// such call made outside SQLite with an errno, and before() runs a hook just
// ahead of each one (to do what another process could do at that moment).
// Reach checks that a fault loop's failures all happened at least once.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

namespace pylonix::testing::StoreFaults {

// SQLite's calls on its files, through its file layer, then the program's
// own calls on every other file.
enum class Call {
    read,
    write,
    sync,
    truncate,
    fileOpen,    // open, openat
    fileWrite,   // write
    fileSync,    // fsync, fdatasync
    fileLock,    // flock
    fileRename,  // rename, renameat, renameat2
    fileLink,    // link, linkat
    fileUnlink,  // unlink, unlinkat
};

inline const char* name(Call call) {
    switch (call) {
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::sync: return "sync";
    case Call::truncate: return "truncate";
    case Call::fileOpen: return "file open";
    case Call::fileWrite: return "file write";
    case Call::fileSync: return "file sync";
    case Call::fileLock: return "file lock";
    case Call::fileRename: return "file rename";
    case Call::fileLink: return "file link";
    case Call::fileUnlink: return "file unlink";
    }
    return "?";
}

// How an armed call fails: a disk that errs, or one that is full.
enum class Failure { io, full };

inline const char* name(Failure failure) { return failure == Failure::io ? "an I/O error" : "a full disk"; }

// Whether `call` can meet `failure`: SQLite's write says SQLITE_FULL, and
// creating, writing, syncing, renaming or linking a file ENOSPC; reads,
// truncates, locks and unlinks do not fill a disk.
inline bool meets(Call call, Failure failure) {
    if (failure == Failure::io) return true;
    switch (call) {
    case Call::write:
    case Call::fileOpen:
    case Call::fileWrite:
    case Call::fileSync:
    case Call::fileRename:
    case Call::fileLink: return true;
    default: return false;
    }
}

// The SQLite code an armed SQLite call answers.
inline int sqliteError(Call call, Failure failure) {
    if (failure == Failure::full && call == Call::write) return SQLITE_FULL;
    switch (call) {
    case Call::read: return SQLITE_IOERR_READ;
    case Call::write: return SQLITE_IOERR_WRITE;
    case Call::sync: return SQLITE_IOERR_FSYNC;
    case Call::truncate: return SQLITE_IOERR_TRUNCATE;
    default: return SQLITE_IOERR;
    }
}

namespace detail {

// Atomics and a mutex: a store may read or sync on another thread.
struct State {
    std::atomic<int> armedCall{-1};  // a Call, or -1
    std::atomic<std::int64_t> remaining{0};
    std::atomic<bool> persistent{false};
    std::atomic<bool> fired{false};
    std::atomic<int> failure{static_cast<int>(Failure::io)};
    std::atomic<int> error{0};  // an errno for the program's own calls, or 0 for the failure's
    std::atomic<unsigned> firedKinds{0};  // a bit per Call that failed since Reach began
    std::mutex mutex;
    std::function<bool(std::string_view file)> failingSyncs;
    std::atomic<int> failedSyncs{0};
    std::function<void(Call, std::string_view file)> before;
    std::atomic<bool> hooked{false};
};

inline State& state() {
    static State s;
    return s;
}

inline sqlite3_vfs*& base() {
    static sqlite3_vfs* b = nullptr;
    return b;
}

// The layer's file: the default layer's after this header, and the name it was opened by.
struct File {
    sqlite3_file file;
    sqlite3_file* real;
    const char* name;
};

inline constexpr std::size_t realOffset = (sizeof(File) + 15) / 16 * 16;

inline sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

inline bool failsNow(Call call) {
    State& s = state();
    if (s.armedCall.load() != static_cast<int>(call)) return false;
    if (s.fired.load() && s.persistent.load()) return true;
    if (s.remaining.fetch_sub(1) != 1) return false;
    s.fired.store(true);
    s.firedKinds.fetch_or(1u << static_cast<unsigned>(call));
    return true;
}

// Calls this thread makes while SQLite's layer works, or while a hook runs,
// are not the program's own: the file* kinds let them through.
inline int& passingThrough() {
    thread_local int depth = 0;
    return depth;
}

struct PassThrough {
    PassThrough() { ++passingThrough(); }
    ~PassThrough() { --passingThrough(); }
    PassThrough(const PassThrough&) = delete;
    PassThrough& operator=(const PassThrough&) = delete;
};

// SQLite's own call, forwarded as it is.
template <class Forward>
auto sqliteCall(Forward&& forward) {
    const PassThrough inside;
    return forward();
}

inline int sqliteFailure(Call call) { return sqliteError(call, static_cast<Failure>(state().failure.load())); }

inline bool syncFailsNow(sqlite3_file* f) {
    if (failsNow(Call::sync)) return true;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const char* file = reinterpret_cast<File*>(f)->name;
    if (!s.failingSyncs || !file || !s.failingSyncs(file)) return false;
    ++s.failedSyncs;
    return true;
}

inline const sqlite3_io_methods methods{
    .iVersion = 3,
    .xClose = [](sqlite3_file* f) { return sqliteCall([&] { return real(f)->pMethods->xClose(real(f)); }); },
    .xRead = [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
        return failsNow(Call::read) ? sqliteFailure(Call::read)
                                    : sqliteCall([&] { return real(f)->pMethods->xRead(real(f), data, n, at); });
    },
    .xWrite = [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        return failsNow(Call::write) ? sqliteFailure(Call::write)
                                     : sqliteCall([&] { return real(f)->pMethods->xWrite(real(f), data, n, at); });
    },
    .xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return failsNow(Call::truncate) ? sqliteFailure(Call::truncate)
                                        : sqliteCall([&] { return real(f)->pMethods->xTruncate(real(f), size); });
    },
    .xSync = [](sqlite3_file* f, int flags) {
        return syncFailsNow(f) ? SQLITE_IOERR_FSYNC
                               : sqliteCall([&] { return real(f)->pMethods->xSync(real(f), flags); });
    },
    .xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return sqliteCall([&] { return real(f)->pMethods->xFileSize(real(f), size); });
    },
    .xLock = [](sqlite3_file* f, int level) {
        return sqliteCall([&] { return real(f)->pMethods->xLock(real(f), level); });
    },
    .xUnlock = [](sqlite3_file* f, int level) {
        return sqliteCall([&] { return real(f)->pMethods->xUnlock(real(f), level); });
    },
    .xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return sqliteCall([&] { return real(f)->pMethods->xCheckReservedLock(real(f), out); });
    },
    .xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return sqliteCall([&] { return real(f)->pMethods->xFileControl(real(f), op, arg); });
    },
    .xSectorSize = [](sqlite3_file* f) { return sqliteCall([&] { return real(f)->pMethods->xSectorSize(real(f)); }); },
    .xDeviceCharacteristics = [](sqlite3_file* f) {
        return sqliteCall([&] { return real(f)->pMethods->xDeviceCharacteristics(real(f)); });
    },
    .xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return sqliteCall([&] { return real(f)->pMethods->xShmMap(real(f), region, size, extend, out); });
    },
    .xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return sqliteCall([&] { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); });
    },
    .xShmBarrier = [](sqlite3_file* f) { sqliteCall([&] { real(f)->pMethods->xShmBarrier(real(f)); }); },
    .xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
        return sqliteCall([&] { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); });
    },
    // No memory mapping: every page is read through xRead, where a fault can meet it.
    .xFetch = [](sqlite3_file*, sqlite3_int64, int, void** page) {
        *page = nullptr;
        return SQLITE_OK;
    },
    .xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
};

inline int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    File& f = *reinterpret_cast<File*>(file);
    f = File{};
    f.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset);
    f.real->pMethods = nullptr;
    f.name = name;  // SQLite keeps the name for as long as the file is open
    const PassThrough inside;
    const int rc = base()->xOpen(base(), name, f.real, flags, outFlags);
    if (rc != SQLITE_OK || !f.real->pMethods) return rc;
    if (f.real->pMethods->iVersion < methods.iVersion) {
        f.real->pMethods->xClose(f.real);
        return SQLITE_CANTOPEN;
    }
    f.file.pMethods = &methods;
    return SQLITE_OK;
}

inline bool install() {
    sqlite3_initialize();
    base() = sqlite3_vfs_find(nullptr);
    if (!base() || base()->iVersion < 2) throw std::runtime_error("SQLite has no usable default file layer.");
    static sqlite3_vfs vfs{
        .iVersion = 2,
        .szOsFile = static_cast<int>(realOffset) + base()->szOsFile,
        .mxPathname = base()->mxPathname,
        .pNext = nullptr,
        .zName = "pylonix-test-faults",
        .pAppData = nullptr,
        .xOpen = open,
        .xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
            return sqliteCall([&] { return base()->xDelete(base(), name, syncDir); });
        },
        .xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return sqliteCall([&] { return base()->xAccess(base(), name, flags, out); });
        },
        .xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return sqliteCall([&] { return base()->xFullPathname(base(), name, size, out); });
        },
        .xDlOpen = [](sqlite3_vfs*, const char* name) { return base()->xDlOpen(base(), name); },
        .xDlError = [](sqlite3_vfs*, int size, char* out) { base()->xDlError(base(), size, out); },
        .xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) { return base()->xDlSym(base(), handle, symbol); },
        .xDlClose = [](sqlite3_vfs*, void* handle) { base()->xDlClose(base(), handle); },
        .xRandomness = [](sqlite3_vfs*, int size, char* out) {
            return sqliteCall([&] { return base()->xRandomness(base(), size, out); });
        },
        .xSleep = [](sqlite3_vfs*, int micros) { return base()->xSleep(base(), micros); },
        .xCurrentTime = [](sqlite3_vfs*, double* out) { return base()->xCurrentTime(base(), out); },
        .xGetLastError = [](sqlite3_vfs*, int size, char* out) { return base()->xGetLastError(base(), size, out); },
        .xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return base()->xCurrentTimeInt64(base(), out); },
        .xSetSystemCall = nullptr,
        .xGetSystemCall = nullptr,
        .xNextSystemCall = nullptr,
    };
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("Cannot register the test file layer.");
    return true;
}

// Made the default before main(), so before the store's layer looks for it.
inline const bool installed = install();

// The errno a failing call of the program's own answers.
inline int ownError(Call call) {
    const State& s = state();
    if (const int error = s.error.load()) return error;
    if (static_cast<Failure>(s.failure.load()) == Failure::full) return ENOSPC;
    return call == Call::fileLock ? ENOLCK : EIO;
}

// For StoreFaultCalls.cpp: whether the program's own `call` on `file` (a
// path, or the name it has in a folder; empty for a descriptor) fails, after
// running the hook for it. Calls SQLite or a hook makes are let through.
inline bool ownCallFails(Call call, std::string_view file) {
    if (passingThrough() > 0) return false;
    State& s = state();
    if (s.hooked.load()) {
        std::function<void(Call, std::string_view)> hook;
        {
            const std::lock_guard lock(s.mutex);
            hook = s.before;
        }
        if (hook) {
            const PassThrough inside;
            hook(call, file);
        }
    }
    if (!failsNow(call)) return false;
    errno = ownError(call);
    return true;
}

}  // namespace detail

// The `n`th `call` from now fails (n >= 1); when `persistent`, so does every
// later one of that kind, as on a disk that has gone bad. `failure` says
// how (see meets()); `error`, when not 0, is the errno a call of the
// program's own answers instead (EINVAL: a file system without a feature).
inline void failAt(Call call, std::int64_t n, bool persistent, Failure failure = Failure::io, int error = 0) {
    detail::State& s = detail::state();
    s.armedCall.store(-1);
    s.fired.store(false);
    s.remaining.store(n);
    s.persistent.store(persistent);
    s.failure.store(static_cast<int>(failure));
    s.error.store(error);
    s.armedCall.store(static_cast<int>(call));
}
// Back to passing those calls through.
inline void disarm() { detail::state().armedCall.store(-1); }
// Whether the armed failure has happened since failAt().
inline bool fired() { return detail::state().fired.load(); }

// Arms on construction, disarms on destruction.
class Armed {
public:
    Armed(Call call, std::int64_t n, bool persistent, Failure failure = Failure::io, int error = 0) {
        failAt(call, n, persistent, failure, error);
    }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// From now on in this process, a sync of a file whose name ends with
// `suffix` (the store's log: "-wal") fails while `now()` holds; an empty
// function lets every sync through again.
inline void failSyncsWhile(std::function<bool()> now, std::string suffix = "-wal") {
    detail::State& s = detail::state();
    const std::lock_guard lock(s.mutex);
    if (!now) {
        s.failingSyncs = nullptr;
        return;
    }
    s.failingSyncs = [now = std::move(now), suffix = std::move(suffix)](std::string_view file) {
        return file.ends_with(suffix) && now();
    };
}

// Syncs refused by failSyncsWhile() so far.
inline int failedSyncs() { return detail::state().failedSyncs.load(); }

// From now on, `hook` runs just before each of the program's own file calls
// (its kind, and the path or name it is given; empty for a descriptor);
// the calls the hook makes itself pass untouched. An empty function ends it.
inline void before(std::function<void(Call, std::string_view file)> hook) {
    detail::State& s = detail::state();
    const std::lock_guard lock(s.mutex);
    s.hooked.store(static_cast<bool>(hook));
    s.before = std::move(hook);
}

// The kinds of call a fault loop names as those its command makes: each must
// have failed at least once (an armed failure that fired) by the end, so a
// loop cannot pass having injected nothing. One at a time.
class Reach {
public:
    explicit Reach(std::initializer_list<Call> named) : named_(named) { detail::state().firedKinds.store(0); }
    const std::vector<Call>& named() const { return named_; }
    // The named kinds that never failed, as "write, file sync"; empty when all did.
    std::string missed() const {
        const unsigned fired = detail::state().firedKinds.load();
        std::string missing;
        for (const Call call : named_)
            if (!(fired & (1u << static_cast<unsigned>(call))))
                missing += (missing.empty() ? "" : ", ") + std::string(name(call));
        return missing;
    }

private:
    std::vector<Call> named_;
};

}  // namespace pylonix::testing::StoreFaults
