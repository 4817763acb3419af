// Summaries and reports of sessions: computed from the samples once, cached,
// and kept in the file once the session has ended.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <span>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Analysis/SessionFolds.h"
#include "Sessions/Store/StoreSampleScans.h"

namespace pylonix {

namespace {

void foldStored(SQLite::Database& db, const PowerSession& session, SessionFolds& folds) {
    if (folds.timeline) folds.timeline->reserve(sampleCount(db, session));
    observeBlocks(db, session, observedBlockSize, 128, [&](std::span<Observation> block) { folds.add(block); });
}

// The one place the stored summary is computed, for the cache and the export.
PowerSessionSummary computeSummary(SQLite::Database& db, const PowerSession& session) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session)};
    foldStored(db, session, folds);
    return folds.summaryResult();
}

}  // namespace

void PowerSessionStore::Impl::forget(const Uuid& id) {
    summaryCache_.erase(id);
    reportCache_.erase(id);
}

std::optional<PowerSessionReport> PowerSessionStore::Impl::storedReport(const PowerSession& session) {
    if (!SessionDigests::keeps(session)) return std::nullopt;
    auto digest = SessionDigests::read(db_, session);
    if (!digest) {
        // Inside another transaction (an export's) the digest is computed
        // and handed to it to keep once done: writing now would hold the
        // file for the whole export, and a refused export writes nothing.
        const bool keep = sqlite3_get_autocommit(db_.getHandle()) != 0;
        std::optional<SQLite::Transaction> snapshot;
        if (keep) snapshot.emplace(db_);
        SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session),
                           .timeline = PowerSessionReportBuilder::TimelineFold(),
                           .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
        foldStored(db_, session, folds);
        digest.emplace(SessionDigest{.summary = folds.summaryResult(),
                                     .timeline = folds.timeline->result(reportTimelinePoints),
                                     .thermalDigest = folds.thermal->result()});
        if (keep) {
            // Fails, and is dropped, when another process changed the file
            // since the samples were read.
            SessionDigests::write(db_, session, *digest);
            try {
                snapshot->commit();
            } catch (const SQLite::Exception&) {
            }
        } else {
            unkeptDigest_.emplace(session.id, *digest);
        }
    }
    return PowerSessionReportBuilder::assemble(session, digest->summary, std::move(digest->timeline),
                                               digest->thermalDigest);
}

PowerSessionSummary PowerSessionStore::Impl::summary(const PowerSession& session) {
    noticeOtherWriters();
    if (auto cached = summaryCache_.find(session.id); cached != summaryCache_.end()) return cached->second;
    if (auto kept = SessionDigests::readSummary(db_, session)) return summaryCache_.emplace(session.id, std::move(*kept)).first->second;
    if (auto stored = storedReport(session)) {
        summaryCache_.emplace(session.id, stored->summary);
        reportCache_.emplace(session.id, *stored);
        return stored->summary;
    }
    PowerSessionSummary computed = computeSummary(db_, session);
    summaryCache_.emplace(session.id, computed);
    return computed;
}

PowerSessionReport PowerSessionStore::Impl::report(const PowerSession& session) {
    noticeOtherWriters();
    if (auto cached = reportCache_.find(session.id); cached != reportCache_.end()) return cached->second;
    if (auto stored = storedReport(session)) {
        summaryCache_.insert_or_assign(session.id, stored->summary);
        reportCache_.emplace(session.id, *stored);
        return *stored;
    }
    // One decoding pass serves the report and, when it is not cached yet,
    // the summary inside it.
    auto cachedSummary = summaryCache_.find(session.id);
    SessionFolds folds{.timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    if (cachedSummary == summaryCache_.end()) folds.summary.emplace(session);
    foldStored(db_, session, folds);
    if (cachedSummary == summaryCache_.end())
        cachedSummary = summaryCache_.emplace(session.id, folds.summaryResult()).first;
    PowerSessionReport computed = PowerSessionReportBuilder::assemble(
        session, cachedSummary->second, folds.timeline->result(reportTimelinePoints), folds.thermal->result());
    reportCache_.emplace(session.id, computed);
    return computed;
}

void PowerSessionStore::Impl::keepUnkeptDigest(const PowerSession& session) {
    if (unkeptDigest_ && unkeptDigest_->first == session.id) SessionDigests::write(db_, session, unkeptDigest_->second);
    unkeptDigest_.reset();
}

}  // namespace pylonix
