// Summaries and reports of sessions: computed from the samples once, cached,
// and kept in the file once the session has ended.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Analysis/SessionFolds.h"
#include "Sessions/Store/KeptSummaries.h"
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

// And the one place the digest kept of an ended session is, its
// observations from `observe`.
template <class Observe>
SessionDigest computeDigest(const PowerSession& session, Observe&& observe) {
    SessionFolds folds{.summary = PowerSessionMetrics::SummaryFold(session),
                       .timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    observe(folds);
    return {.summary = folds.summaryResult(),
            .timeline = folds.timeline->result(PowerSessionStore::reportTimelinePoints),
            .thermalDigest = folds.thermal->result()};
}

SessionDigest computeDigest(SQLite::Database& db, const PowerSession& session) {
    return computeDigest(session, [&](SessionFolds& folds) { foldStored(db, session, folds); });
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
        digest.emplace(computeDigest(db_, session));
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
    if (const auto* cached = summaryCache_.find(session)) return *cached;
    if (auto kept = KeptSummaries::read(db_, session)) return summaryCache_.put(session, std::move(*kept));
    if (auto stored = storedReport(session)) {
        summaryCache_.put(session, stored->summary);
        return reportCache_.put(session, std::move(*stored)).summary;
    }
    return summaryCache_.put(session, computeSummary(db_, session));
}

PowerSessionReport PowerSessionStore::Impl::report(const PowerSession& session) {
    noticeOtherWriters();
    if (const auto* cached = reportCache_.find(session)) return *cached;
    if (auto stored = storedReport(session)) {
        summaryCache_.put(session, stored->summary);
        return reportCache_.put(session, std::move(*stored));
    }
    // One decoding pass serves the report and, when it is not cached yet,
    // the summary inside it.
    const PowerSessionSummary* cachedSummary = summaryCache_.find(session);
    SessionFolds folds{.timeline = PowerSessionReportBuilder::TimelineFold(),
                       .thermal = PowerSessionThermalDigestBuilder::Fold(session.sampleInterval)};
    if (!cachedSummary) folds.summary.emplace(session);
    foldStored(db_, session, folds);
    const PowerSessionSummary& summary = cachedSummary ? *cachedSummary : summaryCache_.put(session, folds.summaryResult());
    return reportCache_.put(session, PowerSessionReportBuilder::assemble(session, summary,
                                                                         folds.timeline->result(reportTimelinePoints),
                                                                         folds.thermal->result()));
}

void PowerSessionStore::Impl::keepDigests(const std::vector<PowerSession>& sessions,
                                          const std::function<void(std::size_t, std::size_t)>& progress) {
    // A transaction a block, not a session: a commit is a sync of the file.
    // Each block holds the file for a recorder's append a few milliseconds.
    for (std::size_t from = 0; from < sessions.size(); from += keepingBlockSize) {
        const std::size_t to = std::min(sessions.size(), from + keepingBlockSize);
        try {
            SQLite::Transaction block(db_, SQLite::TransactionBehavior::IMMEDIATE);
            SessionObserver observer(db_);
            SessionDigests::Writer writer(db_);
            for (std::size_t i = from; i < to; ++i) {
                const PowerSession& session = sessions[i];
                writer.write(session, computeDigest(session, [&](SessionFolds& folds) {
                                 observer.observe(session, [&](std::span<Observation> block) { folds.add(block); });
                             }));
            }
            block.commit();
        } catch (const SQLite::Exception&) {
            // Busy past the wait, or full: the list computes what is not kept.
        }
        if (progress) progress(to, sessions.size());
    }
}

void PowerSessionStore::Impl::keepUnkeptDigest(const PowerSession& session) {
    if (unkeptDigest_ && unkeptDigest_->first == session.id) SessionDigests::write(db_, session, unkeptDigest_->second);
    unkeptDigest_.reset();
}

}  // namespace pylonix
