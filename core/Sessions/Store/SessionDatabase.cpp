#include "Sessions/Store/SessionDatabase.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptSummaries.h"
#include "Sessions/Store/MovedStore.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/SessionDigests.h"
#include "Sessions/Store/StoreReadAhead.h"
#include "Utilities/Format.h"
#include "Utilities/HomeFolder.h"

namespace pylonix::SessionDatabase {

std::string describe(const std::optional<std::filesystem::path>& path) {
    return path ? "\"" + path->string() + "\"" : "in memory";
}

namespace {

// Times are whole microseconds since the Unix epoch, so sub-second order is
// kept and dates read back exactly. Samples keep their insertion order in
// the rowid, which breaks ties between equal timestamps.
constexpr const char* schemaSQL = R"sql(
CREATE TABLE sessions (
    id TEXT PRIMARY KEY NOT NULL,
    title TEXT NOT NULL,
    startedAt INTEGER NOT NULL,
    endedAt INTEGER,
    statusRaw TEXT,
    sourceRaw TEXT,
    appVersion TEXT NOT NULL,
    schemaVersion INTEGER NOT NULL,
    sampleInterval REAL NOT NULL,
    createdAt INTEGER NOT NULL
);
CREATE TABLE samples (
    id TEXT NOT NULL,
    sessionID TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    timestamp INTEGER NOT NULL,
    elapsedSeconds REAL NOT NULL,
    snapshotData BLOB NOT NULL,
    processActivityData BLOB,
    proTelemetryData BLOB,
    totalWatts REAL,
    batteryPercent INTEGER,
    acConnected INTEGER,
    thermalPressure INTEGER NOT NULL,
    maxFanRPM INTEGER,
    maxTemperature REAL,
    createdAt INTEGER NOT NULL
);
CREATE INDEX sessionsByStatus ON sessions(statusRaw, startedAt);
CREATE INDEX samplesBySession ON samples(sessionID, timestamp);
)sql";

std::string versionText(int version) {
    return std::to_string(version / 1'000'000) + "." + std::to_string(version / 1000 % 1000) + "." +
           std::to_string(version % 1000);
}

enum class Contents { empty, store, foreign };

Contents contents(SQLite::Database& db, int& version) {
    const int application = db.execAndGet("PRAGMA application_id").getInt();
    version = db.execAndGet("PRAGMA user_version").getInt();
    const int objects = db.execAndGet("SELECT count(*) FROM sqlite_master").getInt();
    if (application == applicationID) return Contents::store;
    if (application == 0 && version == 0 && objects == 0) return Contents::empty;
    return Contents::foreign;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The first file on the way to `folder` that is no folder (a data home
// that is a file), or nothing.
std::optional<std::filesystem::path> fileOnTheWay(const std::filesystem::path& folder) {
    std::filesystem::path walked;
    for (const auto& name : folder) {
        walked /= name;
        struct stat info {};
        if (::stat(walked.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return walked;
    }
    return std::nullopt;
}

// Why SQLite cannot write the store and its companion files (the log and
// the shared index live beside it), or nothing when it can.
std::optional<std::string> whyNotWritable(const std::filesystem::path& path) {
    const auto folder = folderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        if (const auto file = error == ENOTDIR ? fileOnTheWay(folder) : std::nullopt)
            return "\"" + file->string() + "\" is not a folder.";
        return "the folder \"" + folder.string() + "\" cannot be used: " + std::strerror(error) + ".";
    }
    if (!S_ISDIR(info.st_mode)) return "\"" + folder.string() + "\" is not a folder.";
    if (::access(folder.c_str(), W_OK) != 0) return "the folder \"" + folder.string() + "\" must be writable.";
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return std::string("the file is read-only.");
    return std::nullopt;
}

// The file opened for reading only. Without the shared index beside it (no
// writer has the store open) and no right to create one, SQLite reads the
// file only when told that nothing changes it meanwhile, which holds while
// nobody can write in its folder.
std::string readOnlyURI(const std::filesystem::path& path) {
    std::string uri = "file:";
    for (const char c : path.string()) {
        if (c == '%' || c == '?' || c == '#')
            uri += format("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            uri += c;
    }
    uri += "?mode=ro";
    if (!std::filesystem::exists(path.string() + "-shm")) uri += "&immutable=1";
    return uri;
}

PowerSessionStoreError notAStore(const std::optional<std::filesystem::path>& path) {
    return PowerSessionStoreError("The file " + describe(path) + " is not a Pylonix session store.");
}

// Adds the digest table to a 1.0.0 store and returns the version it then
// has. A store that cannot be written is read as it is: its summaries are
// computed each time, never kept.
int upgrade(SQLite::Database& db) {
    try {
        // Decided again under the write lock: another process may be
        // upgrading the same file.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const int version = db.execAndGet("PRAGMA user_version").getInt();
        if (version != firstSchemaVersion) return version;
        db.exec(SessionDigests::schemaSQL);
        KeptSummaries::addTable(db);
        db.exec("PRAGMA user_version = " + std::to_string(schemaVersion));
        transaction.commit();
        return schemaVersion;
    } catch (const SQLite::Exception& error) {
        if ((error.getErrorCode() & 0xff) != SQLITE_READONLY) throw;
        return firstSchemaVersion;
    }
}

PowerSessionStoreError notWritable(const std::filesystem::path& path) {
    return PowerSessionStoreError("Cannot open the session store \"" + path.string() +
                                  "\": " + whyNotWritable(path).value_or("it cannot be written."));
}

// Checks what the file holds and creates the schema in an empty one, in one
// transaction: a new file that another process is creating is waited for
// and never judged half made. A refused file is not written to; a read-only
// connection only checks.
void prepare(SQLite::Database& db, const std::optional<std::filesystem::path>& path, bool readOnly) {
    int version = 0;
    Contents found = Contents::empty;
    {
        // Deleting frees disk only in an incrementally vacuumed file, which
        // must be said before its first page is written (setting it on a
        // file with tables would write to it, even to a foreign one).
        // A new file is made in WAL mode from its first page: switching a
        // file that another process is creating could fail on its lock.
        if (!readOnly && db.execAndGet("PRAGMA page_count").getInt64() == 0) {
            db.exec("PRAGMA auto_vacuum = INCREMENTAL");
            if (path) db.exec("PRAGMA journal_mode = WAL");
        }
        SQLite::Transaction transaction(db, readOnly ? SQLite::TransactionBehavior::DEFERRED
                                                     : SQLite::TransactionBehavior::IMMEDIATE);
        found = contents(db, version);
        if (found == Contents::empty && !readOnly) {
            db.exec(schemaSQL);
            db.exec(SessionDigests::schemaSQL);
            db.exec("PRAGMA application_id = " + std::to_string(applicationID));
            db.exec("PRAGMA user_version = " + std::to_string(schemaVersion));
            version = schemaVersion;
            found = Contents::store;
        }
        // The kept summaries came within this version, which earlier builds
        // open: a store of it may lack them. A kept table dropped by hand is
        // made again, as its triggers are left behind.
        if (found == Contents::store && version == schemaVersion && !readOnly) {
            SessionDigests::addTable(db);
            KeptSummaries::addTable(db);
        }
        transaction.commit();
    }
    if (found == Contents::empty) throw notWritable(*path);
    if (found == Contents::foreign) throw notAStore(path);
    if (version == firstSchemaVersion) version = upgrade(db);
    if (version > schemaVersion)
        throw PowerSessionStoreError("The session store " + describe(path) + " has schema " + versionText(version) +
                                     ", newer than this version of Pylonix reads (" + versionText(schemaVersion) +
                                     ").");
    if (version != schemaVersion && version != firstSchemaVersion)
        throw PowerSessionStoreError("The session store " + describe(path) + " has schema " + versionText(version) +
                                     ", which this version of Pylonix cannot read (it reads " +
                                     versionText(schemaVersion) + ").");
}

// Stores made before deleting freed disk are rewritten once in the
// incremental mode; a store busy for longer than the timeout (or a full
// disk) leaves that to a later open.
void vacuumIncrementally(SQLite::Database& db) {
    if (db.execAndGet("PRAGMA auto_vacuum").getInt() == 2) return;
    db.exec("PRAGMA auto_vacuum = INCREMENTAL");
    try {
        db.exec("VACUUM");
    } catch (const SQLite::Exception&) {
    }
}

// SQLite's own busy wait sleeps the longer the longer it has waited (25 to
// 100 ms a try past its first 50 ms), so a write beside a stream of short
// writes by another connection (a first listing keeping its blocks, each
// holding the lock for a tenth of a second or less) seldom found the lock
// free between two of them and waited for seconds. Tried every millisecond
// instead, up to the same time-out. Runs on the thread that called the
// connection, which alone uses it meanwhile.
int busyWait(void*, int tries) {
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point since;
    const auto now = Clock::now();
    if (tries == 0) since = now;
    if (now - since >= std::chrono::milliseconds(busyTimeoutMilliseconds)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

void configure(SQLite::Database& db, bool onDisk, bool readOnly) {
    sqlite3_busy_handler(db.getHandle(), &busyWait, nullptr);
    // WAL lets readers and one writer share the file across processes;
    // FULL syncs the log on every commit, so a change is on disk when the
    // call that made it returns.
    if (onDisk && !readOnly) {
        db.exec("PRAGMA journal_mode = WAL");
        MovedStore::checkpointAfterCommits(db.getHandle());
    }
    db.exec("PRAGMA synchronous = FULL");
    db.exec("PRAGMA foreign_keys = ON");
    if (db.execAndGet("PRAGMA foreign_keys").getInt() != 1)
        throw PowerSessionStoreError("This SQLite library does not enforce foreign keys.");
}

// The store's file layer, unless PYLONIX_STORE_FILE_LAYER=off: the same
// program measured with and without it.
const char* fileLayer() {
    const char* setting = std::getenv("PYLONIX_STORE_FILE_LAYER");
    return setting && std::string_view(setting) == "off" ? "" : StoreReadAhead::vfsName();
}

}  // namespace

std::filesystem::path defaultDirectory() {
    std::filesystem::path base;
    // The XDG base directory rules allow only absolute paths here.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        base = data;
    else
        base = std::filesystem::path(homeFolder().value_or("")) / ".local" / "share";
    const auto directory = base / "Pylonix";
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    // The store holds what the machine did and when: only its user reads it.
    ::mkdir(directory.c_str(), 0700);
    return directory;
}

SQLite::Database open(const std::optional<std::filesystem::path>& path, Access access) {
    if (path) MovedStore::checkNothingLeftBehind(*path);
    // A file there is opened, never made anew: gone by the time SQLite
    // opens it, it was moved.
    std::error_code ignored;
    const bool existed = path && std::filesystem::exists(*path, ignored);
    const bool canWrite = !path || !whyNotWritable(*path);
    // A reader in a folder it cannot write reads the file as it is; a writer
    // there would only fail later, on a message less clear than this one.
    if (!canWrite && (access == Access::readWrite || !std::filesystem::exists(*path)))
        throw notWritable(*path);
    const bool readOnly = !canWrite;
    // While a new file is made, SQLite answers "busy" at once, without
    // waiting, to a connection whose lock it cannot raise without a
    // deadlock; that opening is tried again, for about the busy timeout.
    // The system's error of the call SQLite failed on, for the message: a
    // full disk reaches SQLite as an I/O error where it grows the shared
    // index.
    int systemError = 0;
    for (int attempt = 1;; ++attempt) try {
        // A store is used by one thread at a time (its class says so; a
        // worker that reads beside the owner opens a store of its own), so
        // SQLite's lock around every call of the connection only costs: a
        // list of a year of sessions made a hundred thousand of them.
        SQLite::Database db(readOnly ? readOnlyURI(*path) : path ? path->string() : std::string(":memory:"),
                            (readOnly  ? SQLite::OPEN_READONLY | SQLite::OPEN_URI
                             : existed ? SQLite::OPEN_READWRITE
                                       : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) |
                                SQLite::OPEN_NOMUTEX,
                            busyTimeoutMilliseconds, path && !readOnly ? fileLayer() : "");
        struct KeepSystemError {
            SQLite::Database& db;
            int& error;
            ~KeepSystemError() {
                if (std::uncaught_exceptions() > 0) error = sqlite3_system_errno(db.getHandle());
            }
        } keepSystemError{db, systemError};
        prepare(db, path, readOnly);
        configure(db, path.has_value(), readOnly);
        if (!readOnly) {
            vacuumIncrementally(db);
            // Nothing is summarised here: what is missing is kept by the
            // next listing, which says how far it is.
            KeptSummaries::addIndexes(db);
        }
        // Moved while it was opened: the log this connection found may be
        // the moved file's, or one made afresh for it at the old path.
        if (path && MovedStore::hasMoved(db)) throw MovedStore::movedAway(*path);
        return db;
    } catch (const SQLite::Exception& error) {
        if (path && existed && !std::filesystem::exists(*path, ignored)) throw MovedStore::movedAway(*path);
        if (path) MovedStore::checkNothingLeftBehind(*path);
        if ((error.getErrorCode() & 0xff) == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT)
            throw PowerSessionStoreError("Cannot open the session store " + describe(path) + ": the disk is full.");
        if (error.getErrorCode() == SQLITE_BUSY && attempt < busyTimeoutMilliseconds / 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (error.getErrorCode() == SQLITE_NOTADB) throw notAStore(path);
        throw PowerSessionStoreError("Cannot open the session store " + describe(path) + ": " + error.what());
    }
}

SQLite::Database openAnotherConnection(const std::filesystem::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, busyTimeoutMilliseconds,
                        fileLayer());
    configure(db, true, false);
    return db;
}

bool releaseFreePages(SQLite::Database& db) {
    // About 2 MB a step: a short write, so a recorder's append waits little.
    db.exec("PRAGMA incremental_vacuum(512)");
    return db.execAndGet("PRAGMA freelist_count").getInt64() > 0;
}

}  // namespace pylonix::SessionDatabase
