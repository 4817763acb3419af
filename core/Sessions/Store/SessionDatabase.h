#pragma once
// The SQLite file behind the session store: opening, identifying and
// creating it, and the connection settings every store relies on.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/SessionStoreAccess.h"

namespace pylonix {

namespace SessionDatabase {

// The store schema's version, 1.1.0, kept in the file's user version as
// major * 1000000 + minor * 1000 + patch. 1.1.0 added the digests of ended
// sessions; a 1.0.0 store is brought up to it when opened. The summaries
// kept beside the digests came later without a new version, since builds
// that do not know them keep working with the store (they refuse any newer
// version): a store opened to write gains them (see KeptSummaries).
inline constexpr int schemaVersion = 1'001'000;
inline constexpr int firstSchemaVersion = 1'000'000;
// Marks the file as ours, so another program's SQLite file is never taken
// for an empty store.
inline constexpr int applicationID = 0x50594C58;  // "PYLX"
inline constexpr int busyTimeoutMilliseconds = 5000;

// "$XDG_DATA_HOME/Pylonix" (else ~/.local/share/Pylonix), created with mode
// 0700 when missing; a failure to create it is left to the open to report.
std::filesystem::path defaultDirectory();

// Opens (creating when new) the store at `path`, or an in-memory store when
// `path` is empty. A store of schema 1.0.0 gains the digest table, keeping
// every session; a store opened to write keeps the summary of each digest
// kept without one. A file that is not a store, or a store of another schema
// version, is refused with PowerSessionStoreError and left untouched; so is
// a store that would have to be written in a folder that cannot be written.
SQLite::Database open(const std::optional<std::filesystem::path>& path, Access access = Access::readWrite);

// A second connection to the store file at `path`, which a store's own
// connection opened (and checked, upgraded and completed) already: set as
// that one is, for a write on another thread beside its reads. Creates
// nothing; throws what SQLite throws.
SQLite::Database openAnotherConnection(const std::filesystem::path& path);

// Whether the file `db` has open is no longer the one its path leads to:
// renamed, removed, or another file took its name.
bool hasMoved(SQLite::Database& db);

// For a store file that moved while this process had it open: moves its
// log and shared index, which SQLite goes on using under the names beside
// `was`, beside the file under its new name (`now`). SQLite neither copies
// the log into a moved file nor removes it when the file's last connection
// closes: left behind, the commits it holds are not in the moved file, and
// a store made at `was` would take it for its own. A file removed takes them
// with it. Only companions this process holds open are touched: another
// process may have moved them already, and a store made at `was` since
// keeps its own. False when the log stays at `was` (where the file went is
// not known, a file of that name is there, or the rename failed). The two
// never replace a file there.
bool moveCompanionsBeside(const std::filesystem::path& was, const OpenFileNames::Place& now);

// For a store file that moved while its log could not go beside it
// (another program opened it by its new name and has its own log there):
// writes the whole store as `db` sees it, the file with its log, into a new
// file beside the moved one ("<name> (copy).store", "<name> (copy 2).store",
// ...), never over a file there, and returns it; nothing when it cannot be
// written. The log is never folded into a file it was not beside: that
// file may have changed since.
// REQUIRES: no transaction open on db.
std::optional<std::filesystem::path> copyWholeBeside(SQLite::Database& db, const std::filesystem::path& now);

// For a store file that moved and whose whole view went into a copy
// (copyWholeBeside), its log and index at the old names, which SQLite keeps
// for a moved file: removed as SQLite removes them at a store's last close,
// so that no one takes them for a log to put beside the moved file. Only
// while this process alone uses them, the log the size `logSize` it had
// when the copy was made (nothing written since that the copy lacks).
void dropCompanionsCopied(const std::filesystem::path& was, std::uintmax_t logSize);

// For a store file that moved, its log beside it under the file's new name
// `now` (moveCompanionsBeside): copies every commit of the log into the file and
// empties the log, so that the file alone holds them, but only while no
// other connection, in this process or another, has the file open. A
// checkpoint beside another connection's read is partial: it copies only
// the pages whose newest change that read does not need, and the file alone
// would then hold pages of two states. Returns whether the file alone now
// holds every commit. With `closing`, the emptied log and its index go, as
// SQLite removes them when a store's last connection closes (which it
// leaves out for a file that moved).
// REQUIRES: no transaction open on db (a read of its own would hold the
// checkpoint back); db's file moved.
bool foldLogIntoMovedFile(SQLite::Database& db, const std::filesystem::path& now, bool closing);

// Has SQLite checkpoint the log once a commit leaves it past 1,000 pages
// (its own default), except into a file that moved: that one is folded
// only whole (foldLogIntoMovedFile). Set on every connection that writes.
void checkpointAfterCommits(sqlite3* db);

// The store's file quoted, or "in memory", as messages name it.
std::string describe(const std::optional<std::filesystem::path>& path);

// Returns the free pages of deleted rows to the file system, a bounded
// number at a time; true when pages remain.
bool releaseFreePages(SQLite::Database& db);

}  // namespace SessionDatabase

}  // namespace pylonix
