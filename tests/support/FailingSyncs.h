#pragma once
// A SQLite file layer made the default when the test program loads, under
// the store's own layer (which wraps whatever layer is the default when it
// is first used), so every connection of the program goes through it. It
// hands every call on unchanged until a test makes the syncs of some files
// fail as a disk that reports an I/O error does (EIO): the data written,
// the sync refused.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace pylonix::testing::FailingSyncs {

namespace detail {

struct State {
    std::mutex mutex;
    std::function<bool(std::string_view file)> failing;  // whether a sync of `file` fails now
    std::atomic<int> failed{0};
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

inline int sync(sqlite3_file* f, int flags) {
    State& s = state();
    bool fail = false;
    {
        const std::lock_guard lock(s.mutex);
        const char* name = reinterpret_cast<File*>(f)->name;
        fail = s.failing && name && s.failing(name);
    }
    if (fail) {
        ++s.failed;
        return SQLITE_IOERR_FSYNC;
    }
    return real(f)->pMethods->xSync(real(f), flags);
}

inline const sqlite3_io_methods methods{
    .iVersion = 3,
    .xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
    .xRead = [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), data, n, at); },
    .xWrite = [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xWrite(real(f), data, n, at);
    },
    .xTruncate = [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
    .xSync = sync,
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
    .xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** page) {
        return real(f)->pMethods->xFetch(real(f), at, n, page);
    },
    .xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* page) { return real(f)->pMethods->xUnfetch(real(f), at, page); },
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
        .zName = "pylonix-test-failing-syncs",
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
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("Cannot register the failing layer.");
    return true;
}

// Made the default before main(), so before the store's layer looks for it.
inline const bool installed = install();

}  // namespace detail

// From now on in this process, a sync of a file whose name ends with
// `suffix` (the store's log: "-wal") fails while `now()` holds; an empty
// function lets every sync through again.
inline void failWhile(std::function<bool()> now, std::string suffix = "-wal") {
    detail::State& s = detail::state();
    const std::lock_guard lock(s.mutex);
    if (!now) {
        s.failing = nullptr;
        return;
    }
    s.failing = [now = std::move(now), suffix = std::move(suffix)](std::string_view file) {
        return file.ends_with(suffix) && now();
    };
}

// Syncs refused so far.
inline int failedSyncs() { return detail::state().failed.load(); }

}  // namespace pylonix::testing::FailingSyncs
