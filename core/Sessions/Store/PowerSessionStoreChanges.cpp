// Commits of other connections to the store file, counted: they drop what
// this store cached.
#include "Sessions/Store/PowerSessionStoreImpl.h"

#include "Sessions/Store/StoreRows.h"

namespace pylonix {

long long PowerSessionStore::Impl::othersChangeCount() {
    // Asked at every poll for as long as the app runs: prepared once, and
    // reset at once, so no read stays open between checks.
    if (!dataVersionQuery_) dataVersionQuery_.emplace(db_, "PRAGMA data_version");
    ResetAfterUse reset{*dataVersionQuery_};
    dataVersionQuery_->executeStep();
    return dataVersionQuery_->getColumn(0).getInt64();
}

void PowerSessionStore::Impl::noticeOtherWriters() {
    // Another connection's commit moves the counter; which sessions it
    // touched is unknown, so every entry goes.
    const long long version = othersChangeCount();
    if (version == dataVersion_) return;
    dataVersion_ = version;
    summaryCache_.clear();
    reportCache_.clear();
}

}  // namespace pylonix
