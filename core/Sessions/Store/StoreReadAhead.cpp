#include "Sessions/Store/StoreReadAhead.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <sqlite3.h>

namespace pylonix::StoreReadAhead {

namespace {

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

// The store file: the default layer's file after this header.
struct LayerFile {
    sqlite3_file file;
    sqlite3_file* real;
    ReadAhead* ahead;  // while a scan reads the file
};

constexpr std::size_t realOffset = (sizeof(LayerFile) + 15) / 16 * 16;

LayerFile& layerOf(sqlite3_file* file) { return *reinterpret_cast<LayerFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return layerOf(file).real; }

int closeFile(sqlite3_file* file) {
    LayerFile& f = layerOf(file);
    delete f.ahead;
    f.ahead = nullptr;
    return f.real->pMethods->xClose(f.real);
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
    assert(a.scans > 0);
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
    assert(run->index == index && run->size <= ReadAhead::runSize);
    // A run read at the end of the file holds the bytes the file had then;
    // a read past them is the file's to answer (it may have grown since).
    if (within + amount > run->size) return false;
    run->used = ++a.reads;
    std::memcpy(data, run->bytes.get() + within, static_cast<std::size_t>(amount));
    return true;
}

int readFile(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    if (LayerFile& f = layerOf(file); f.ahead && readAhead(f, data, amount, offset))
        return SQLITE_OK;
    return real(file)->pMethods->xRead(real(file), data, amount, offset);
}
int writeFile(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    forgetAhead(layerOf(file));
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}
int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
    forgetAhead(layerOf(file));
    return real(file)->pMethods->xTruncate(real(file), size);
}
int syncFile(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int fileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, page);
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
    // Pages read ahead hold only while the read transaction lasts: a
    // checkpoint may write the file once no reader needs its old pages.
    if (flags & SQLITE_SHM_UNLOCK) forgetAhead(layerOf(file));
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int shmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

const sqlite3_io_methods storeMethods{.iVersion = 3,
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
    // Every other file (the log, journals, temporary files) is the default
    // layer's own, methods and all.
    if (!(flags & SQLITE_OPEN_MAIN_DB)) return base->xOpen(base, name, file, flags, outFlags);
    LayerFile& f = layerOf(file);
    f = LayerFile{};
    f.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset);
    f.real->pMethods = nullptr;
    const int rc = base->xOpen(base, name, f.real, flags, outFlags);
    if (rc != SQLITE_OK || f.real->pMethods->iVersion < storeMethods.iVersion) {
        if (f.real->pMethods) f.real->pMethods->xClose(f.real);
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    f.file.pMethods = &storeMethods;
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
                           .zName = "pylonix-read-ahead",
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
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) throw std::runtime_error("Cannot register the store's file layer.");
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
    assert(f->ahead && f->ahead->scans > 0);
    if (--f->ahead->scans == 0) {
        delete f->ahead;
        f->ahead = nullptr;
    }
}

const char* vfsName() {
    static const sqlite3_vfs* const vfs = registered();
    return vfs->zName;
}

}  // namespace pylonix::StoreReadAhead
