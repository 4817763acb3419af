// Commits of other connections to the store file, counted: they drop what
// this store cached.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include "Sessions/Store/StoreRows.h"

namespace pylonix {

PowerSessionStore::Impl::ChangeWatch::ChangeWatch(SQLite::Database& db)
    : query_(db, "PRAGMA data_version"), seen_(count()) {}

long long PowerSessionStore::Impl::ChangeWatch::count() {
    // Reset at once, so no read stays open between checks.
    ResetAfterUse reset{query_};
    query_.executeStep();
    return query_.getColumn(0).getInt64();
}

bool PowerSessionStore::Impl::ChangeWatch::othersCommitted() {
    const long long version = count();
    if (version == seen_) return false;
    seen_ = version;
    return true;
}

long long PowerSessionStore::othersChangeCount() { return impl_->changes.count(); }

void PowerSessionStore::Impl::noticeOtherWriters() {
    // Another connection's commit moves the counter; which sessions it
    // touched is unknown, so every entry goes.
    if (!changes.othersCommitted()) return;
    digests.summaries.clear();
    digests.reports.clear();
}

}  // namespace pylonix
