// The store opened and closed, the connection it opens, and what needs
// none of its state.
#include "Sessions/Store/PowerSessionStore.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

#include <SQLiteCpp/Exception.h>

#include "Sessions/Records/LocalDateText.h"
#include "Sessions/Store/MovedStore.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/PowerSessionStoreImpl.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Utilities/Date.h"
#include "Utilities/UnicodeSpace.h"

namespace pylonix {

// Takes the device and inode of the file at the path once it is open, so later checks can find the
// file after it moves. The FileHeld keeps any keepLogFrom() mark on that file for as long as this
// connection lives. An in-memory store, or a failed stat, leaves both empty.
PowerSessionStore::Impl::Connection::Connection(std::string version, std::optional<std::filesystem::path> storeFile,
                                                SessionDatabase::Access access)
    : appVersion(std::move(version)), file(std::move(storeFile)), db(SessionDatabase::open(file, access)) {
    struct stat opened {};
    if (file && ::stat(file->c_str(), &opened) == 0) {
        fileIdentity.emplace(opened.st_dev, opened.st_ino);
        held.emplace(opened.st_dev, opened.st_ino);
    }
}

// Three cases. If a whole copy was made, the old log and index are dropped, and only if the log
// still has the size it had at the copy. If the log was kept from this file, nothing is done.
// Otherwise, for a moved file, the log and index go beside it, and when its new path is known they
// are checkpointed into it. Everything is caught because a destructor must not throw.
PowerSessionStore::Impl::Connection::~Connection() {
    try {
        // Checkpointed into the moved file now if it could not be when the
        // move was found (another connection had the file open then):
        // SQLite's own checkpoint as a last connection closes leaves a moved
        // file out.
        if (wholeCopy)
            MovedStore::dropCompanionsCopied(*file, logSizeAtCopy);
        else if (const auto place = logKeptFromFile() ? std::nullopt : movedPlace())
            if (MovedStore::moveCompanionsBeside(*file, *place) && place->path)
                MovedStore::checkpointIntoMovedFile(db, *place->path, true);
    } catch (...) {
        // Closing goes on: at worst the log stays under the old name, or
        // beside the moved file.
    }
}

// False without an identity, as for an in-memory store, so such a connection is never treated as
// kept from its file.
bool PowerSessionStore::Impl::Connection::logKeptFromFile() const {
    return fileIdentity && MovedStore::logKeptFrom(fileIdentity->first, fileIdentity->second);
}

// A moved file whose identity is unknown gives an empty Place. With neither a path nor removed
// set, moveCompanionsBeside() leaves the log under the old name.
std::optional<OpenFileNames::Place> PowerSessionStore::Impl::Connection::movedPlace() {
    if (!file || !MovedStore::hasMoved(db)) return std::nullopt;
    if (!fileIdentity) return OpenFileNames::Place{};
    return OpenFileNames::ofFile(fileIdentity->first, fileIdentity->second);
}

// When inMemory is set there is no file even if a URL was given. Otherwise the given URL is used,
// or the default.
PowerSessionStore::Impl::Impl(std::string appVersion, std::optional<std::filesystem::path> storeURL, bool inMemory,
                              SessionDatabase::Access access)
    : connection(std::move(appVersion),
                 inMemory ? std::nullopt : std::optional(storeURL ? *storeURL : defaultStoreURL()), access),
      changes(connection.db) {}

PowerSessionStore::PowerSessionStore(std::string appVersion, std::optional<std::filesystem::path> storeURL,
                                     bool inMemory, SessionDatabase::Access access)
    : impl_(std::make_unique<Impl>(std::move(appVersion), std::move(storeURL), inMemory, access)) {}

PowerSessionStore::PowerSessionStore(PowerSessionStore&&) noexcept = default;
PowerSessionStore& PowerSessionStore::operator=(PowerSessionStore&&) noexcept = default;
PowerSessionStore::~PowerSessionStore() = default;

std::filesystem::path PowerSessionStore::defaultStoreURL() {
    return SessionDatabase::defaultDirectory() / "PylonixSessions.store";
}

SessionStoreMoved::SessionStoreMoved(const std::string& message, bool keptWrites)
    : PowerSessionStoreError(message), kept(keptWrites) {}

const std::string& PowerSessionStore::appVersion() const { return impl_->connection.appVersion; }
const std::optional<std::filesystem::path>& PowerSessionStore::file() const { return impl_->connection.file; }

// Masking with 0xff keeps the primary result code from an extended one. For example,
// SQLITE_BUSY_SNAPSHOT (517) & 0xff gives 5, which is SQLITE_BUSY. A full disk counts as transient
// here as well.
bool PowerSessionStore::isTransientError(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    if (!sqlite) return false;
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_FULL;
}

bool PowerSessionStore::isDiskFull(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error);
    return sqlite && (sqlite->getErrorCode() & 0xff) == SQLITE_FULL;
}

std::string PowerSessionStore::described() const {
    return "the session store " + SessionDatabase::describe(impl_->connection.file);
}

namespace {

// "6 s", "2 min 5 s", "1 h 2 min": whole seconds, rounded.
std::string spanText(double seconds) {
    // Negative or non-finite spans become 0. Seconds are shown only below an hour: 125.4 gives "2
    // min 5 s", while 3725 gives "1 h 2 min", since its 5 s is dropped.
    const long long whole = std::llround(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0);
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600)
        return std::to_string(whole / 60) + " min" + (whole % 60 ? " " + std::to_string(whole % 60) + " s" : "");
    return std::to_string(whole / 3600) + " h" + (whole % 3600 / 60 ? " " + std::to_string(whole % 3600 / 60) + " min" : "");
}

}  // namespace

// Builds text such as "No sample could be stored on time for 2 min 5 s (…; 3 of 5 samples due
// stored): …". The word "sample" is singular only when due is 1.
std::string PowerSessionStore::leftOutText(Date from, Date to, int due, int stored) const {
    return "No sample could be stored on time for " + spanText(secondsBetween(from, to)) + " (" +
           LocalDateText::clockTime(from) + "\u2013" + LocalDateText::clockTime(to) + "; " + std::to_string(stored) +
           " of " + std::to_string(due) + (due == 1 ? " sample" : " samples") + " due stored): " + described() +
           " stayed busy past the wait (another program was writing to it).";
}

// A title that is missing, or made only of Unicode space, falls back to the start date and time. A
// title with text is kept trimmed.
std::string PowerSessionStore::normalizedTitle(const std::optional<std::string>& title, Date startedAt) {
    if (title) {
        const std::string_view trimmed = trimUnicodeSpace(*title);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "Power Session " + LocalDateText::mediumDateShortTime(startedAt);
}

// sqlite3_interrupt makes the statements running on this connection stop with SQLITE_INTERRUPT,
// which their callers see as an error.
void PowerSessionStore::cancelQueries() { sqlite3_interrupt(impl_->connection.db.getHandle()); }

}  // namespace pylonix
