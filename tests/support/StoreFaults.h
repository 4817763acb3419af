#pragma once
// A SQLite file layer for tests, made the default when the test program
// loads, so it sits under the store's own layer (which wraps whatever layer
// is the default when it is first used) and every connection of the program
// goes through it. Unarmed it hands every call on unchanged. Armed, it fails
// calls with SQLite's own error codes, as a failing disk does: the store
// meets the errors it would meet, not a text made up in SQL.
//   failAt(): the Nth read, write, sync or truncate from now (and, when
//     persistent, every later one of that kind);
//   failSyncsWhile(): every sync of the files whose names end so, while a
//     condition holds (the data written, the sync refused: EIO).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace pylonix::testing::StoreFaults {

enum class Call { read, write, sync, truncate };

inline const char* name(Call call) {
    switch (call) {
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::sync: return "sync";
    case Call::truncate: return "truncate";
    }
    return "?";
}

namespace detail {

// Atomics and a mutex: a store may read or sync on another thread.
struct State {
    std::atomic<int> armedCall{-1};  // a Call, or -1
    std::atomic<std::int64_t> remaining{0};
    std::atomic<bool> persistent{false};
    std::atomic<bool> fired{false};
    std::mutex mutex;
    std::function<bool(std::string_view file)> failingSyncs;
    std::atomic<int> failedSyncs{0};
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
    return true;
}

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
    .xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
    .xRead = [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
        return failsNow(Call::read) ? SQLITE_IOERR_READ : real(f)->pMethods->xRead(real(f), data, n, at);
    },
    .xWrite = [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        return failsNow(Call::write) ? SQLITE_IOERR_WRITE : real(f)->pMethods->xWrite(real(f), data, n, at);
    },
    .xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return failsNow(Call::truncate) ? SQLITE_IOERR_TRUNCATE : real(f)->pMethods->xTruncate(real(f), size);
    },
    .xSync = [](sqlite3_file* f, int flags) {
        return syncFailsNow(f) ? SQLITE_IOERR_FSYNC : real(f)->pMethods->xSync(real(f), flags);
    },
    .xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
    .xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); },
    .xUnlock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); },
    .xCheckReservedLock = [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
    .xFileControl = [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
    .xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
    .xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    .xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    },
    .xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    },
    .xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
    .xShmUnmap = [](sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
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
        .xDelete = [](sqlite3_vfs*, const char* name, int syncDir) { return base()->xDelete(base(), name, syncDir); },
        .xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return base()->xAccess(base(), name, flags, out);
        },
        .xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return base()->xFullPathname(base(), name, size, out);
        },
        .xDlOpen = [](sqlite3_vfs*, const char* name) { return base()->xDlOpen(base(), name); },
        .xDlError = [](sqlite3_vfs*, int size, char* out) { base()->xDlError(base(), size, out); },
        .xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) { return base()->xDlSym(base(), handle, symbol); },
        .xDlClose = [](sqlite3_vfs*, void* handle) { base()->xDlClose(base(), handle); },
        .xRandomness = [](sqlite3_vfs*, int size, char* out) { return base()->xRandomness(base(), size, out); },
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

}  // namespace detail

// The `n`th `call` from now fails (n >= 1); when `persistent`, so does every
// later one of that kind, as on a disk that has gone bad.
inline void failAt(Call call, std::int64_t n, bool persistent) {
    detail::State& s = detail::state();
    s.armedCall.store(-1);
    s.fired.store(false);
    s.remaining.store(n);
    s.persistent.store(persistent);
    s.armedCall.store(static_cast<int>(call));
}
// Back to passing those calls through.
inline void disarm() { detail::state().armedCall.store(-1); }
// Whether the armed failure has happened since failAt().
inline bool fired() { return detail::state().fired.load(); }

// Arms on construction, disarms on destruction.
class Armed {
public:
    Armed(Call call, std::int64_t n, bool persistent) { failAt(call, n, persistent); }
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

}  // namespace pylonix::testing::StoreFaults
