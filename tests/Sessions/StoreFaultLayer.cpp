/*
 * Wraps SQLite's default file layer (VFS) in one that is registered as the new default. Every file
 * it opens holds the default layer's file just past a small header. All calls are forwarded to
 * that inner file, except that read, write, truncate and sync first ask shouldFail and return the
 * matching SQLITE_IOERR code when it says yes. failAt(call, n, persistent) arms the nth call of
 * one kind to fail; with persistent, every later call of that kind fails too. fired reports
 * whether a failure happened, and disarm stops injection. Registration runs during static
 * initialization, before any test opens a connection.
 */
#include "Sessions/StoreFaultLayer.h"

#include <atomic>
#include <cstddef>
#include <stdexcept>

#include <sqlite3.h>

namespace pylonix::testing::StoreFaults {

namespace {

// The default layer captured at install time. Every forwarding function calls through it.
sqlite3_vfs* base = nullptr;

// What is armed; a call of another kind, or any call while nothing is armed,
// passes through. Atomics: a store may read on another thread.
std::atomic<int> armedCall{-1};
// Counts down the matching calls left before the failure.
std::atomic<std::int64_t> remaining{0};
std::atomic<bool> keepFailing{false};
// Set by the failing call, and cleared only by failAt.
std::atomic<bool> failed{false};

// With n = 3, fetch_sub returns 3, then 2, then 1, so the third matching call fails. Later calls
// see 0, -1 and so on and pass, unless persistent, which takes the second branch instead. An n of
// 0 or less counts down away from 1 and does not fire.
bool shouldFail(Call call) {
    if (armedCall.load() != static_cast<int>(call)) return false;
    if (failed.load() && keepFailing.load()) return true;
    if (remaining.fetch_sub(1) != 1) return false;
    failed.store(true);
    return true;
}

// A file: the default layer's file after this header.
struct FaultFile {
    // Must stay first, so SQLite's sqlite3_file pointer and the FaultFile pointer are the same
    // address.
    sqlite3_file file;
    sqlite3_file* real;
};
// Rounds the header up to a 16-byte boundary so the inner file is aligned. Two 8-byte pointers
// give 16, which stays 16; a size of 24 would become 32.
constexpr std::size_t realOffset = (sizeof(FaultFile) + 15) / 16 * 16;

// Finds the inner file that openFile placed within the same allocation.
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

// Closing goes only to the inner file, because SQLite owns the whole buffer of szOsFile bytes.
int closeFile(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int readFile(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    if (shouldFail(Call::read)) return SQLITE_IOERR_READ;
    return real(f)->pMethods->xRead(real(f), out, amount, offset);
}
int writeFile(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
    if (shouldFail(Call::write)) return SQLITE_IOERR_WRITE;
    return real(f)->pMethods->xWrite(real(f), in, amount, offset);
}
int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
    if (shouldFail(Call::truncate)) return SQLITE_IOERR_TRUNCATE;
    return real(f)->pMethods->xTruncate(real(f), size);
}
int syncFile(sqlite3_file* f, int flags) {
    if (shouldFail(Call::sync)) return SQLITE_IOERR_FSYNC;
    return real(f)->pMethods->xSync(real(f), flags);
}
// The remaining methods pass through unchanged; only the four above can fail.
int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int checkReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int fileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int shmLock(sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
// No memory mapping: every page is read through readFile(), where a fault can meet it.
int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // A null pointer with SQLITE_OK makes SQLite fall back to xRead for that page.
    return SQLITE_OK;
}
int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 declares the shared-memory and fetch methods, so the inner file must offer them too.
const sqlite3_io_methods methods{.iVersion = 3,
                                 .xClose = closeFile,
                                 .xRead = readFile,
                                 .xWrite = writeFile,
                                 .xTruncate = truncateFile,
                                 .xSync = syncFile,
                                 .xFileSize = fileSize,
                                 .xLock = lock,
                                 .xUnlock = unlock,
                                 .xCheckReservedLock = checkReservedLock,
                                 .xFileControl = fileControl,
                                 .xSectorSize = sectorSize,
                                 .xDeviceCharacteristics = deviceCharacteristics,
                                 .xShmMap = shmMap,
                                 .xShmLock = shmLock,
                                 .xShmBarrier = shmBarrier,
                                 .xShmUnmap = shmUnmap,
                                 .xFetch = fetch,
                                 .xUnfetch = unfetch};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f = reinterpret_cast<FaultFile*>(file);
    // With pMethods null, a failed open tells SQLite not to call xClose on this wrapper.
    f->file.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset);
    f->real->pMethods = nullptr;
    const int rc = base->xOpen(base, name, f->real, flags, outFlags);
    // An inner file older than version 3 lacks methods this wrapper forwards to. It is closed and
    // the open is refused with SQLITE_CANTOPEN.
    if (rc != SQLITE_OK || f->real->pMethods->iVersion < methods.iVersion) {
        if (f->real->pMethods) f->real->pMethods->xClose(f->real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    // Set only after success, so SQLite sees either a fully wired file or none.
    f->file.pMethods = &methods;
    return SQLITE_OK;
}

// File-system and system calls go straight to the default layer, and none of them can fail by
// injection.
int deleteFile(sqlite3_vfs*, const char* name, int syncDir) { return base->xDelete(base, name, syncDir); }
int accessFile(sqlite3_vfs*, const char* name, int flags, int* out) { return base->xAccess(base, name, flags, out); }
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return base->xFullPathname(base, name, size, out);
}
void* dlOpen(sqlite3_vfs*, const char* name) { return base->xDlOpen(base, name); }
void dlError(sqlite3_vfs*, int size, char* out) { base->xDlError(base, size, out); }
void (*dlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return base->xDlSym(base, handle, symbol); }
void dlClose(sqlite3_vfs*, void* handle) { base->xDlClose(base, handle); }
int randomness(sqlite3_vfs*, int size, char* out) { return base->xRandomness(base, size, out); }
int sleepFor(sqlite3_vfs*, int micros) { return base->xSleep(base, micros); }
int currentTime(sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); }
int lastError(sqlite3_vfs*, int size, char* out) { return base->xGetLastError(base, size, out); }
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return base->xCurrentTimeInt64(base, out); }

// The default layer before any connection opens, so the store's own layer
// (which finds the default when it first opens a file) sits on this one.
bool install() {
    // Initializing first makes sqlite3_vfs_find(nullptr) return the built-in default layer.
    sqlite3_initialize();
    base = sqlite3_vfs_find(nullptr);
    // Version 2 is required because currentTimeInt64 forwards to xCurrentTimeInt64. A throw here,
    // during static initialization, ends the program.
    if (!base || base->iVersion < 2) throw std::runtime_error("SQLite has no usable default file layer.");
    // The layer is static so the pointer handed to SQLite stays valid for the whole run. Each file
    // slot has room for the header plus the default's file.
    static sqlite3_vfs vfs{.iVersion = 2,
                           .szOsFile = static_cast<int>(realOffset) + base->szOsFile,
                           .mxPathname = base->mxPathname,
                           .pNext = nullptr,
                           .zName = "pylonix-test-faults",
                           .pAppData = nullptr,
                           .xOpen = openFile,
                           .xDelete = deleteFile,
                           .xAccess = accessFile,
                           .xFullPathname = fullPathname,
                           .xDlOpen = dlOpen,
                           .xDlError = dlError,
                           .xDlSym = dlSym,
                           .xDlClose = dlClose,
                           .xRandomness = randomness,
                           .xSleep = sleepFor,
                           .xCurrentTime = currentTime,
                           .xGetLastError = lastError,
                           .xCurrentTimeInt64 = currentTimeInt64,
                           .xSetSystemCall = nullptr,
                           .xGetSystemCall = nullptr,
                           .xNextSystemCall = nullptr};
    // The second argument makes this layer the default for every connection opened afterwards.
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("Cannot register the test file layer.");
    return true;
}

// Runs install once, while namespace-scope objects are initialized.
const bool installed = install();

}  // namespace

const char* name(Call call) {
    switch (call) {
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::sync: return "sync";
    case Call::truncate: return "truncate";
    }
    return "?";
}

void failAt(Call call, std::int64_t n, bool persistent) {
    (void)installed;
    // Disarming before resetting the counters keeps other threads from matching against half-set
    // state, and storing armedCall last arms the new plan.
    disarm();
    failed.store(false);
    remaining.store(n);
    keepFailing.store(persistent);
    armedCall.store(static_cast<int>(call));
}

// Leaves `failed` as it is, so fired still reports a failure that already happened.
void disarm() { armedCall.store(-1); }

// True once an armed call has failed since the last failAt.
bool fired() { return failed.load(); }

}  // namespace pylonix::testing::StoreFaults
