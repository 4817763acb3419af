#include "Sessions/LogWriteBatching.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace pylonix::LogWriteBatching {

namespace {

// The log's frame header: page number, then the database size in pages on
// a commit frame and 0 on every other frame (file format, big-endian).
constexpr int frameHeaderSize = 24;
// The default layer writes at most 128 KB less one byte in a call and
// reports a longer write as a full disk; a long transaction's frames go out
// a slice at a time (a sample with its process list takes up to ten pages).
constexpr std::size_t longestWrite = 0x1ffff;
constexpr std::size_t flushAt = 64 * 1024;

sqlite3_vfs* base = nullptr;

// Pages read ahead for a scan: SQLite asks for a store's pages one at a
// time, a system call each, while a long scan reads them nearly in file
// order. Nearly: the table's and the index's pages are interleaved in the
// file and read by two cursors some way apart, and a row's pages are not
// always in order. So the file is read in aligned runs, and the last few
// runs are kept.
struct ReadAhead {
    static constexpr sqlite3_int64 runSize = 256 * 1024;
    struct Run {
        std::unique_ptr<char[]> bytes{new char[runSize]};
        sqlite3_int64 index = -1;  // the run's place in the file, in runs
        sqlite3_int64 size = 0;
        std::uint64_t used = 0;
    };
    std::array<Run, 4> runs;
    std::uint64_t reads = 0;
    sqlite3_int64 lastRun = -1;  // of the last read made alone
    sqlite3_int64 fileSize = 0;  // as last seen
    int scans = 0;               // scopes open on the file
};

// A store file or its log: the default layer's file after this header.
//
// A log holds the frames written since its last write call, which always
// lie in one run. Only frames are held (a frame header and the page written
// right after it), and the frames of a commit go out as soon as its commit
// frame's page is written: before SQLite syncs the log and before it tells
// readers the frames are there, whatever the connection's sync setting. Any
// other write, every read, sync, size and truncation, and every lock change
// on the shared index (so that frames of a transaction rolled back never
// land after the write lock is given up) first writes out what is held: the
// file never looks different from what SQLite wrote when anyone can look.
struct LayerFile {
    sqlite3_file file;
    sqlite3_file* real;
    LayerFile* partner;  // the store file's log, the log's store file
    std::string* held;   // a log's frames; none for a store file
    ReadAhead* ahead;    // a store file's, while a scan reads it
    sqlite3_int64 heldAt;
    bool pageExpected;
    bool commitFrame;
};

constexpr std::size_t realOffset = (sizeof(LayerFile) + 15) / 16 * 16;

LayerFile& layerOf(sqlite3_file* file) { return *reinterpret_cast<LayerFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return layerOf(file).real; }

int writeOut(LayerFile& f) {
    if (!f.held || f.held->empty()) return SQLITE_OK;
    const int rc = f.real->pMethods->xWrite(f.real, f.held->data(), static_cast<int>(f.held->size()), f.heldAt);
    // Whatever happened, nothing stays held: SQLite decides what follows a
    // failed write, and held bytes must never land later over newer ones.
    f.held->clear();
    f.pageExpected = false;
    return rc;
}

void hold(LayerFile& f, const void* data, int amount, sqlite3_int64 offset) {
    if (f.held->empty()) f.heldAt = offset;
    f.held->append(static_cast<const char*>(data), static_cast<std::size_t>(amount));
}

bool isCommitFrame(const void* header) {
    const auto* bytes = static_cast<const unsigned char*>(header);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

int closeFile(sqlite3_file* file) {
    LayerFile& f = layerOf(file);
    const int written = writeOut(f);
    if (f.partner) f.partner->partner = nullptr;
    delete f.held;
    f.held = nullptr;
    delete f.ahead;
    f.ahead = nullptr;
    const int rc = f.real->pMethods->xClose(f.real);
    return written != SQLITE_OK ? written : rc;
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    LayerFile& f = layerOf(file);
    const bool follows = offset == f.heldAt + static_cast<sqlite3_int64>(f.held->size());
    if (amount == frameHeaderSize) {
        if (!f.held->empty() && (f.pageExpected || !follows))
            if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
        hold(f, data, amount, offset);
        f.pageExpected = true;
        f.commitFrame = isCommitFrame(data);
        return SQLITE_OK;
    }
    if (f.pageExpected && follows && f.held->size() + static_cast<std::size_t>(amount) <= longestWrite) {
        hold(f, data, amount, offset);
        f.pageExpected = false;
        return f.commitFrame || f.held->size() >= flushAt ? writeOut(f) : SQLITE_OK;
    }
    if (const int rc = writeOut(f); rc != SQLITE_OK) return rc;
    return f.real->pMethods->xWrite(f.real, data, amount, offset);
}

// Calls the default layer's method once what is held is written.
template <class Call>
int afterWriteOut(sqlite3_file* file, Call&& call) {
    if (const int rc = writeOut(layerOf(file)); rc != SQLITE_OK) return rc;
    return call(real(file));
}

void forgetAhead(LayerFile& f) {
    if (f.ahead)
        for (auto& run : f.ahead->runs) run.index = -1;
}

// Serves the read from the runs kept. The run of a read outside them is
// read whole when it lies one or two runs after one kept (the index's
// cursor may be a run ahead of the table's) or just after the last read
// made alone; any other read (an interior page elsewhere in the file) is
// made alone, as SQLite asked.
bool readAhead(LayerFile& f, void* data, int amount, sqlite3_int64 offset) {
    ReadAhead& a = *f.ahead;
    const sqlite3_int64 index = offset / ReadAhead::runSize;
    const sqlite3_int64 within = offset - index * ReadAhead::runSize;
    if (within + amount > ReadAhead::runSize) return false;
    ReadAhead::Run* run = nullptr;
    bool follows = index - a.lastRun == 1;
    for (auto& r : a.runs) {
        if (r.index == index) run = &r;
        follows = follows || (r.index >= 0 && (index - r.index == 1 || index - r.index == 2));
    }
    if (!run) {
        if (!follows) {
            a.lastRun = index;
            return false;
        }
        const sqlite3_int64 at = index * ReadAhead::runSize;
        if (at + ReadAhead::runSize > a.fileSize && f.real->pMethods->xFileSize(f.real, &a.fileSize) != SQLITE_OK)
            a.fileSize = 0;
        const sqlite3_int64 size = std::min(ReadAhead::runSize, a.fileSize - at);
        run = &*std::min_element(a.runs.begin(), a.runs.end(),
                                 [](const auto& x, const auto& y) { return x.used < y.used; });
        run->index = -1;
        if (size < within + amount ||
            f.real->pMethods->xRead(f.real, run->bytes.get(), static_cast<int>(size), at) != SQLITE_OK)
            return false;
        run->index = index;
        run->size = size;
    }
    run->used = ++a.reads;
    std::memcpy(data, run->bytes.get() + within, static_cast<std::size_t>(amount));
    return true;
}

int readFile(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    if (LayerFile& f = layerOf(file); f.ahead && readAhead(f, data, amount, offset))
        return SQLITE_OK;
    return afterWriteOut(file, [&](sqlite3_file* r) { return r->pMethods->xRead(r, data, amount, offset); });
}
int writeFile(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    forgetAhead(layerOf(file));
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}
int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
    forgetAhead(layerOf(file));
    return afterWriteOut(file, [&](sqlite3_file* r) { return r->pMethods->xTruncate(r, size); });
}
int syncFile(sqlite3_file* file, int flags) {
    return afterWriteOut(file, [&](sqlite3_file* r) { return r->pMethods->xSync(r, flags); });
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return afterWriteOut(file, [&](sqlite3_file* r) { return r->pMethods->xFileSize(r, size); });
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return afterWriteOut(file, [&](sqlite3_file* r) { return r->pMethods->xFileControl(r, op, arg); });
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    return afterWriteOut(file, [&](sqlite3_file* r) { return r->pMethods->xFetch(r, offset, amount, page); });
}
int lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int checkReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int sectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int deviceCharacteristics(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
    LayerFile& f = layerOf(file);
    // Pages read ahead hold only while the read transaction lasts: a
    // checkpoint may write the file once no reader needs its old pages.
    if (flags & SQLITE_SHM_UNLOCK) forgetAhead(f);
    const int written = f.partner ? writeOut(*f.partner) : SQLITE_OK;
    // A lock is not taken over frames that could not be written; a lock is
    // always given up.
    if (written != SQLITE_OK && !(flags & SQLITE_SHM_UNLOCK)) return written;
    return f.real->pMethods->xShmLock(f.real, offset, n, flags);
}
void shmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int shmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

constexpr sqlite3_io_methods methods(decltype(sqlite3_io_methods::xWrite) write) {
    return {3,          closeFile,    readFile,  write,      truncateFile,     syncFile,
            fileSize,   lock,         unlock,    checkReservedLock, fileControl, sectorSize,
            deviceCharacteristics, shmMap, shmLock, shmBarrier, shmUnmap, fetch, unfetch};
}
const sqlite3_io_methods storeMethods = methods(writeFile);
const sqlite3_io_methods logMethods = methods(logWrite);

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const bool isLog = flags & SQLITE_OPEN_WAL;
    // Every other file (journals, temporary files) is the default layer's
    // own, methods and all.
    if (!isLog && !(flags & SQLITE_OPEN_MAIN_DB)) return base->xOpen(base, name, file, flags, outFlags);
    LayerFile& f = layerOf(file);
    f = LayerFile{};
    f.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset);
    f.real->pMethods = nullptr;
    if (isLog) {
        f.held = new (std::nothrow) std::string;
        if (!f.held) return SQLITE_NOMEM;
    }
    const int rc = base->xOpen(base, name, f.real, flags, outFlags);
    if (rc != SQLITE_OK || f.real->pMethods->iVersion < storeMethods.iVersion) {
        if (f.real->pMethods) f.real->pMethods->xClose(f.real);
        delete f.held;
        f.held = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f.file.pMethods = isLog ? &logMethods : &storeMethods;
    if (isLog)
        if (sqlite3_file* store = sqlite3_database_file_object(name); store && store->pMethods == &storeMethods) {
            f.partner = &layerOf(store);
            f.partner->partner = &f;
        }
    return SQLITE_OK;
}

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

sqlite3_vfs* registered() {
    sqlite3_initialize();
    base = sqlite3_vfs_find(nullptr);
    if (!base || base->iVersion < 2) throw std::runtime_error("SQLite has no usable default file layer.");
    static sqlite3_vfs vfs{.iVersion = 2,
                           .szOsFile = static_cast<int>(realOffset) + base->szOsFile,
                           .mxPathname = base->mxPathname,
                           .pNext = nullptr,
                           .zName = "pylonix-batched-log",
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
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) throw std::runtime_error("Cannot register the log writer.");
    return &vfs;
}

LayerFile* storeFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        file->pMethods != &storeMethods)
        return nullptr;
    return &layerOf(file);
}

}  // namespace

SequentialReads::SequentialReads(sqlite3* db) : file_(storeFile(db)) {
    if (!file_) return;
    auto* f = static_cast<LayerFile*>(file_);
    if (!f->ahead) f->ahead = new ReadAhead;
    ++f->ahead->scans;
}

SequentialReads::~SequentialReads() {
    if (!file_) return;
    auto* f = static_cast<LayerFile*>(file_);
    if (--f->ahead->scans == 0) {
        delete f->ahead;
        f->ahead = nullptr;
    }
}

const char* vfsName() {
    static const sqlite3_vfs* const vfs = registered();
    return vfs->zName;
}

}  // namespace pylonix::LogWriteBatching
