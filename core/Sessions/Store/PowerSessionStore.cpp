// The store's face: each call handed on to its implementation
// (PowerSessionStoreImpl.h), and what needs none of its state.
#include "Sessions/Store/PowerSessionStore.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include "Sessions/Records/LocalDateText.h"
#include "Sessions/Store/PowerSessionStoreImpl.h"
#include "Utilities/UnicodeSpace.h"

namespace pylonix {

PowerSessionStore::PowerSessionStore(std::string appVersion, std::optional<std::filesystem::path> storeURL,
                                     bool inMemory, SessionDatabase::Access access)
    : impl_(std::make_unique<Impl>(std::move(appVersion), std::move(storeURL), inMemory, access)) {}

PowerSessionStore::PowerSessionStore(PowerSessionStore&&) noexcept = default;
PowerSessionStore& PowerSessionStore::operator=(PowerSessionStore&&) noexcept = default;
PowerSessionStore::~PowerSessionStore() = default;

std::filesystem::path PowerSessionStore::defaultStoreURL() {
    return SessionDatabase::defaultDirectory() / "PylonixSessions.store";
}

const std::string& PowerSessionStore::appVersion() const { return impl_->appVersion_; }
const std::optional<std::filesystem::path>& PowerSessionStore::file() const { return impl_->file_; }
long long PowerSessionStore::othersChangeCount() { return impl_->othersChangeCount(); }

std::optional<PowerSession> PowerSessionStore::activeSession() { return impl_->activeSession(); }
std::vector<PowerSession> PowerSessionStore::sessions() { return impl_->sessions(); }
std::vector<PowerSession> PowerSessionStore::completedSessions() { return impl_->completedSessions(); }
std::optional<PowerSession> PowerSessionStore::session(const Uuid& id) { return impl_->session(id); }
std::vector<PowerSessionSample> PowerSessionStore::samples(const PowerSession& session) {
    return impl_->samples(session);
}
void PowerSessionStore::listSessions(bool printed, const std::function<void(std::span<const ListedSession>)>& block,
                                     const std::function<bool(const PowerSession&)>& printable,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
    impl_->listSessions(printed, block, printable, progress);
}

PowerSession PowerSessionStore::startSession(const std::optional<std::string>& title, PowerSessionSource source,
                                             double sampleInterval, Date startedAt) {
    return impl_->startSession(title, source, sampleInterval, startedAt);
}
const std::vector<PowerSession>& PowerSessionStore::recoveredSessions() const { return impl_->recovered_; }
std::vector<PowerSession> PowerSessionStore::recoverAbandonedSessions() { return impl_->recoverAbandonedSessions(); }
std::optional<PowerSession> PowerSessionStore::resumeActiveSession() { return impl_->resumeActiveSession(); }
RecordingOwner PowerSessionStore::recordingOwner(const PowerSession& session) {
    return impl_->recordingOwner(session);
}
void PowerSessionStore::releaseRecording(const PowerSession& session) { impl_->releaseRecording(session); }
SessionProgress PowerSessionStore::progress(const PowerSession& session) { return impl_->progress(session); }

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

std::string PowerSessionStore::normalizedTitle(const std::optional<std::string>& title, Date startedAt) {
    if (title) {
        const std::string_view trimmed = trimUnicodeSpace(*title);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "Power Session " + LocalDateText::mediumDateShortTime(startedAt);
}

void PowerSessionStore::stopSession(PowerSession& session, Date endedAt) { impl_->stopSession(session, endedAt); }
void PowerSessionStore::interruptSession(PowerSession& session, Date endedAt) {
    impl_->interruptSession(session, endedAt);
}

PowerSessionSample PowerSessionStore::appendSample(const PowerSession& session, const SystemPowerState& state,
                                                   const std::vector<ProcessActivityInfo>& processActivities,
                                                   const std::optional<ProTelemetrySnapshot>& proTelemetry,
                                                   std::optional<Date> timestamp) {
    return impl_->appendSample(session, state, processActivities, proTelemetry, timestamp);
}

void PowerSessionStore::eachObservationBlock(const PowerSession& session,
                                             const std::function<void(std::span<const Observation>)>& block) {
    impl_->eachObservationBlock(session, block);
}

void PowerSessionStore::deleteSession(const PowerSession& session, bool recordedByCaller) {
    impl_->deleteSession(session, recordedByCaller);
}

PowerSessionSummary PowerSessionStore::summary(const PowerSession& session) { return impl_->summary(session); }
PowerSessionReport PowerSessionStore::report(const PowerSession& session) { return impl_->report(session); }

void PowerSessionStore::cancelQueries() { sqlite3_interrupt(impl_->db_.getHandle()); }

PowerSessionExportText PowerSessionStore::exportJSONL(const PowerSession& session, Date exportedAt) {
    return impl_->exportJSONL(session, exportedAt);
}

PowerSessionExportCounts PowerSessionStore::exportJSONL(const PowerSession& session, Date exportedAt,
                                                        const std::filesystem::path& output) {
    return impl_->exportJSONL(session, exportedAt, output);
}

}  // namespace pylonix
