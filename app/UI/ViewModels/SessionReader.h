#pragma once
// How the History tab reads stored sessions' summaries and reports. Either
// can take long (a cache miss reads every sample of the session: about a
// second for 100k samples), so results arrive later through a callback on
// the owner's thread instead of blocking it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Utilities/Executor.h"

namespace pylonix::history {

class SessionReader {
public:
    virtual ~SessionReader() = default;
    // Neither fails: a session that cannot be read yields the summary and
    // report of a session without samples.
    virtual void summary(const PowerSession& session, std::function<void(PowerSessionSummary)> done) = 0;
    // A newer request replaces one that has not started.
    virtual void report(const PowerSession& session, std::function<void(PowerSessionReport)> done) = 0;
};

// A second connection to the store's file, used on a thread of its own: the
// store is single-threaded, and SQLite lets several connections share a
// file. The connection is open only while requests wait or run: opened for
// the first, closed once none is left. An idle History thus holds the file
// nowhere, and a recording whose file is moved checkpoints its log into it
// as if the dashboard had never been opened (another connection on the file
// holds that checkpoint back). A file no longer at its path is not made
// anew. The summaries of ended sessions (rows of the list, read from what
// the store keeps) go before a report, so the tab opens on its rows'
// figures; the report goes before those of sessions still recording, which
// read every sample. Results come back through `owner` and are dropped once
// the reader is gone; a computation under way then has its query stopped,
// and the reader's end waits only for that.
class BackgroundSessionReader final : public SessionReader {
public:
    BackgroundSessionReader(std::filesystem::path storeFile, std::string appVersion, Executor& owner);
    ~BackgroundSessionReader() override;
    BackgroundSessionReader(const BackgroundSessionReader&) = delete;
    BackgroundSessionReader& operator=(const BackgroundSessionReader&) = delete;

    void summary(const PowerSession& session, std::function<void(PowerSessionSummary)> done) override;
    void report(const PowerSession& session, std::function<void(PowerSessionReport)> done) override;

    struct State;

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    std::shared_ptr<State> state_;
    std::thread worker_;
};

// Computes at once on the caller's thread: for the store in memory, which
// no second connection can open.
class InlineSessionReader final : public SessionReader {
public:
    InlineSessionReader(std::function<PowerSessionSummary(const PowerSession&)> summary,
                        std::function<PowerSessionReport(const PowerSession&)> report)
        : summary_(std::move(summary)), report_(std::move(report)) {}

    void summary(const PowerSession& session, std::function<void(PowerSessionSummary)> done) override {
        done(summary_(session));
    }
    void report(const PowerSession& session, std::function<void(PowerSessionReport)> done) override {
        done(report_(session));
    }

private:
    std::function<PowerSessionSummary(const PowerSession&)> summary_;
    std::function<PowerSessionReport(const PowerSession&)> report_;
};

// The store's report of `session`; the empty session's report on a store error.
PowerSessionReport readReport(PowerSessionStore& store, const PowerSession& session);

}  // namespace pylonix::history
