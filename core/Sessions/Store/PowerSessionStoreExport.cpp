// The JSON-lines export of a session, as text or into a file.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/PowerSessionExport.h"
#include "Sessions/Store/StoreSampleScans.h"
#include "Utilities/ExportTarget.h"

namespace pylonix {

namespace {

// Two passes over the samples, the summary first and then the lines, which
// are read and written a block at a time; one read transaction keeps both
// passes on the same rows while another process appends. `keep` runs once
// the lines are written, still inside that transaction.
template <class Summary, class Write, class Keep>
auto exportWith(SQLite::Database& db, const PowerSession& session, Summary&& summaryOf, Write&& write, Keep&& keep) {
    SQLite::Transaction snapshot(db);
    // A first read fixes the rows the transaction sees, before the summary
    // cache is checked against other writers.
    sampleCount(db, session);
    const PowerSessionSummary summary = summaryOf(session);
    auto result = write(summary, [&](const auto& sink) { readSampleBlocks(db, session, sink, exportBlockSize); });
    keep();
    try {
        snapshot.commit();
    } catch (const SQLite::Exception&) {
        // The lines are already written; a failed commit loses at most the
        // digest `keep` stored, which a later read computes again.
    }
    return result;
}

}  // namespace

PowerSessionExportText PowerSessionStore::exportJSONL(const PowerSession& session, Date exportedAt) {
    impl_->digests.unkept.reset();
    return exportWith(
        impl_->connection.db, session, [&](const PowerSession& s) { return summary(s); },
        [&](const PowerSessionSummary& summary, const auto& samples) {
            return PowerSessionExport::text(appVersion(), exportedAt, session, summary, samples);
        },
        [&] { impl_->keepUnkeptDigest(session); });
}

PowerSessionExportCounts PowerSessionStore::exportJSONL(const PowerSession& session, Date exportedAt,
                                                        const std::filesystem::path& output) {
    // Opened, or refused, before a row is read.
    ExportTarget target = PowerSessionExport::openTarget(output, file());
    impl_->digests.unkept.reset();
    return exportWith(
        impl_->connection.db, session, [&](const PowerSession& s) { return summary(s); },
        [&](const PowerSessionSummary& summary, const auto& samples) {
            return PowerSessionExport::file(target, appVersion(), exportedAt, session, summary, samples);
        },
        [&] { impl_->keepUnkeptDigest(session); });
}

}  // namespace pylonix
