#pragma once
// A store file moved (renamed, moved with its folder, removed or replaced)
// while a connection has it open: SQLite goes on using its log and shared
// index under the names beside the old path, and neither checkpoints that
// log into the moved file nor removes it. Here: what lies at a path whose
// file is gone (and whether a live process uses it), the log and index
// taken beside the moved file, the checkpoint of its log into it, the copy
// made where the log cannot follow, and the hook that keeps SQLite's own
// checkpoint out of a moved file.
#include <cstdint>
#include <filesystem>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <sys/types.h>

#include "Sessions/Store/OpenFileNames.h"
#include "Sessions/Store/PowerSessionStoreError.h"

namespace pylonix::MovedStore {

// Refuses to open a store at `path` whose file is not there while its log
// or index is (PowerSessionStoreError): "try again" while a live process
// uses them, else the log's own message. A store made there would take that
// log for its own. Nothing is asked when the file is there.
void checkNothingLeftBehind(const std::filesystem::path& path);

// Held by each store of this process for as long as it has the file with
// this device and inode number open: keepLogFrom()'s mark of that file lasts
// until the last of them closes, and no longer (the numbers may be another
// file's later). Any thread: the marks are kept under a lock.
class FileHeld {
public:
    FileHeld(dev_t device, ino_t inode);
    ~FileHeld();
    FileHeld(const FileHeld&) = delete;
    FileHeld& operator=(const FileHeld&) = delete;

private:
    dev_t device_;
    ino_t inode_;
};

// Marks the moved file with this device and inode number, which a FileHeld
// holds, as one whose log could not follow it: no store of this process
// takes that log beside it or checkpoints it into it from then on (the
// file may change under another program's log meanwhile), whichever of
// them closes last.
void keepLogFrom(dev_t device, ino_t inode);
bool logKeptFrom(dev_t device, ino_t inode);

// The error of a store found moved while it was opened.
PowerSessionStoreError movedAway(const std::filesystem::path& path);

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
// written. The log is never checkpointed into a file it was not beside: that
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
bool checkpointIntoMovedFile(SQLite::Database& db, const std::filesystem::path& now, bool closing);

// Has SQLite checkpoint the log once a commit leaves it past 1,000 pages
// (its own default), except into a file that moved: into that one only
// whole (checkpointIntoMovedFile). Set on every connection that writes.
void checkpointAfterCommits(sqlite3* db);


}  // namespace pylonix::MovedStore
