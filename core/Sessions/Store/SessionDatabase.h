#pragma once
// The SQLite file behind the session store: opening, identifying and
// creating it, and the connection settings every store relies on.
#include <filesystem>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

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

// The store's file quoted, or "in memory", as messages name it.
std::string describe(const std::optional<std::filesystem::path>& path);

// Returns the free pages of deleted rows to the file system, a bounded
// number at a time; true when pages remain.
bool releaseFreePages(SQLite::Database& db);

}  // namespace SessionDatabase

}  // namespace pylonix
