// Summaries and reports of sessions: computed from the samples once, cached,
// and kept in the file once the session has ended. (What a first listing
// keeps of many sessions at once is PowerSessionStoreKeeping.cpp's.)
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Analysis/SessionFolds.h"
#include "Sessions/Store/KeptRows.h"
#include "Sessions/Store/KeptSummaries.h"
#include "Sessions/Store/StoreSampleScans.h"

namespace pylonix {

namespace {

void foldStored(SQLite::Database& db, const PowerSession& session, SessionFolds& folds) {
    if (folds.timeline) folds.timeline->reserve(sampleCount(db, session));
    observeBlocks(db, session, observedBlockSize, observedPerThread, [&](std::span<Observation> block) { folds.add(block); });
}

// The one place the stored summary is computed, for the cache and the export.
PowerSessionSummary computeSummary(SQLite::Database& db, const PowerSession& session) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session)};
    foldStored(db, session, folds);
    return folds.summaryResult();
}

SessionDigest computeDigest(SQLite::Database& db, const PowerSession& session) {
    return digestOf(session, [&](SessionFolds& folds) { foldStored(db, session, folds); });
}

}  // namespace

SessionDigest digestOf(const PowerSession& session, const std::function<void(SessionFolds&)>& observe) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session),
                       .timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    observe(folds);
    return {.summary = folds.summaryResult(),
            .timeline = folds.timeline->result(PowerSessionStore::reportTimelinePoints),
            .thermalDigest = folds.thermal->result()};
}

void PowerSessionStore::Impl::Digests::forget(const Uuid& id) {
    summaries.erase(id);
    reports.erase(id);
}

std::optional<PowerSessionReport> PowerSessionStore::Impl::storedReport(const PowerSession& session) {
    if (!KeptRows::keeps(session)) return std::nullopt;
    SQLite::Database& db = connection.db;
    auto digest = SessionDigests::read(db, session);
    if (!digest) {
        // Inside another transaction (an export's) the digest is computed
        // and handed to it to keep once done: writing now would hold the
        // file for the whole export, and a refused export writes nothing.
        const bool keep = sqlite3_get_autocommit(db.getHandle()) != 0;
        std::optional<SQLite::Transaction> snapshot;
        if (keep) snapshot.emplace(db);
        digest.emplace(computeDigest(db, session));
        if (keep) {
            // Fails, and is dropped, when another process changed the file
            // since the samples were read.
            SessionDigests::write(db, session, *digest);
            try {
                snapshot->commit();
            } catch (const SQLite::Exception&) {
            }
        } else {
            digests.unkept.emplace(session.id, *digest);
        }
    }
    return PowerSessionReportBuilder::assemble(session, digest->summary, std::move(digest->timeline),
                                               digest->thermalDigest);
}

PowerSessionSummary PowerSessionStore::summary(const PowerSession& session) {
    impl_->noticeOtherWriters();
    Impl::Digests& digests = impl_->digests;
    SQLite::Database& db = impl_->connection.db;
    if (const auto* cached = digests.summaries.find(session)) return *cached;
    if (auto kept = KeptSummaries::read(db, session)) return digests.summaries.put(session, std::move(*kept));
    if (auto stored = impl_->storedReport(session)) {
        digests.summaries.put(session, stored->summary);
        return digests.reports.put(session, std::move(*stored)).summary;
    }
    return digests.summaries.put(session, computeSummary(db, session));
}

PowerSessionReport PowerSessionStore::report(const PowerSession& session) {
    impl_->noticeOtherWriters();
    Impl::Digests& digests = impl_->digests;
    if (const auto* cached = digests.reports.find(session)) return *cached;
    if (auto stored = impl_->storedReport(session)) {
        digests.summaries.put(session, stored->summary);
        return digests.reports.put(session, std::move(*stored));
    }
    // One decoding pass serves the report and, when it is not cached yet,
    // the summary inside it.
    const PowerSessionSummary* cachedSummary = digests.summaries.find(session);
    SessionFolds folds{.timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    if (!cachedSummary) folds.summary.emplace(session);
    foldStored(impl_->connection.db, session, folds);
    const PowerSessionSummary& summary =
        cachedSummary ? *cachedSummary : digests.summaries.put(session, folds.summaryResult());
    return digests.reports.put(
        session, PowerSessionReportBuilder::assemble(session, summary, folds.timeline->result(reportTimelinePoints),
                                                     folds.thermal->result()));
}

void PowerSessionStore::Impl::keepUnkeptDigest(const PowerSession& session) {
    std::optional<std::pair<Uuid, SessionDigest>>& unkept = digests.unkept;
    if (unkept && unkept->first == session.id) SessionDigests::write(connection.db, session, unkept->second);
    unkept.reset();
}

}  // namespace pylonix
