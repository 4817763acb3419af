#include "UI/ViewModels/SessionReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Sessions/Store/KeptRows.h"
#include "Utilities/ExceptionText.h"

namespace pylonix::history {
namespace {

PowerSessionReport emptyReport(const PowerSession& session) {
    return PowerSessionReportBuilder::report(session, PowerSessionSummary::empty(),
                                             std::span<const PowerSessionSample>{},
                                             PowerSessionStore::reportTimelinePoints);
}

}  // namespace

PowerSessionReport readReport(PowerSessionStore& store, const PowerSession& session) {
    try {
        return store.report(session);
    } catch (const std::exception&) {
        return emptyReport(session);
    }
}

struct BackgroundSessionReader::State {
    struct SummaryRequest {
        PowerSession session;
        std::function<void(PowerSessionSummary)> done;
    };
    struct ReportRequest {
        PowerSession session;
        std::function<void(PowerSessionReport)> done;
    };

    std::filesystem::path file;
    std::string appVersion;
    Executor& owner;

    std::mutex mutex;
    std::condition_variable ready;
    bool closed = false;
    std::optional<ReportRequest> report;
    std::deque<SummaryRequest> summaries;

    // Opened and closed by the worker thread alone, open only while a
    // request is served; the owner only cancels its queries, under `mutex`.
    // REQUIRES: `store` is set and reset under `mutex`.
    std::unique_ptr<PowerSessionStore> store;
    bool openFailureReported = false;

    State(std::filesystem::path f, std::string v, Executor& o) : file(std::move(f)), appVersion(std::move(v)), owner(o) {}

    PowerSessionStore* openStore() {
        if (store) return store.get();
        try {
            // Read where it is, never made: a file gone from the path (moved
            // under a recording) must not leave an empty store in its place.
            if (!std::filesystem::exists(file))
                throw PowerSessionStoreError("The session store \"" + file.string() + "\" is not there.");
            auto opened = std::make_unique<PowerSessionStore>(appVersion, file, false);
            std::lock_guard lock(mutex);  // the owner may be cancelling its queries
            store = std::move(opened);
        } catch (...) {
            // Tried again for each request (the file may come back), told once.
            if (!openFailureReported)
                std::fprintf(stderr, "Session history cannot open the store: %s\n",
                             exceptionText(std::current_exception()).c_str());
            openFailureReported = true;
        }
        return store.get();
    }

    // Closes the connection; the owner may be cancelling its queries. The
    // store is closed outside the lock, which the owner's requests take.
    void closeStore() {
        std::unique_ptr<PowerSessionStore> closing;
        {
            std::lock_guard lock(mutex);
            closing = std::move(store);
        }
    }

    // Hands each result to the owner's thread unless the reader has gone:
    // checked under the lock before posting, so nothing is posted to an owner
    // that has gone, and again when the result runs, so one already queued
    // when the reader went is dropped too.
    template <class Result>
    void deliver(std::function<void(Result)> done, Result result) {
        std::lock_guard lock(mutex);
        if (closed) return;
        owner.post([alive = alive, done = std::move(done), result = std::move(result)]() mutable {
            if (alive.lock()) done(std::move(result));
        });
    }

    void run() {
        for (;;) {
            std::optional<ReportRequest> report;
            std::optional<SummaryRequest> summary;
            {
                std::unique_lock lock(mutex);
                const auto asked = [&] { return closed || this->report || !summaries.empty(); };
                if (!asked() && store) {
                    // Nothing left to read: the connection goes until the next
                    // request, so an idle History holds the file open nowhere.
                    lock.unlock();
                    closeStore();
                    lock.lock();
                }
                ready.wait(lock, asked);
                if (closed) return;
            }
            // Opened before a request is picked: the open may wait for a
            // writer, and the requests that come meanwhile are ordered too.
            auto* s = openStore();
            {
                std::lock_guard lock(mutex);
                if (closed) return;
                const auto ended = std::find_if(summaries.begin(), summaries.end(), [](const SummaryRequest& r) {
                    return KeptRows::keeps(r.session);
                });
                if (ended == summaries.end() && this->report) {
                    report = std::move(this->report);
                    this->report.reset();
                } else {
                    const auto next = ended != summaries.end() ? ended : summaries.begin();
                    summary = std::move(*next);
                    summaries.erase(next);
                }
            }
            if (report) {
                deliver(std::move(report->done), s ? readReport(*s, report->session) : emptyReport(report->session));
            } else {
                PowerSessionSummary result = PowerSessionSummary::empty();
                if (s) {
                    try {
                        result = s->summary(summary->session);
                    } catch (const std::exception&) {
                    }
                }
                deliver(std::move(summary->done), std::move(result));
            }
        }
    }

    std::weak_ptr<const bool> alive;  // the reader's token; set once before the thread starts
};

BackgroundSessionReader::BackgroundSessionReader(std::filesystem::path storeFile, std::string appVersion,
                                                 Executor& owner)
    : state_(std::make_shared<State>(std::move(storeFile), std::move(appVersion), owner)) {
    state_->alive = alive_;
    worker_ = std::thread([state = state_] { state->run(); });
}

// The worker is joined, not left behind: one still reading while the program
// ends would use what is being torn down. Its query is cut short instead.
BackgroundSessionReader::~BackgroundSessionReader() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->report.reset();
        state_->summaries.clear();
        if (state_->store) state_->store->cancelQueries();
    }
    state_->ready.notify_all();
    worker_.join();
}

void BackgroundSessionReader::summary(const PowerSession& session, std::function<void(PowerSessionSummary)> done) {
    {
        std::lock_guard lock(state_->mutex);
        state_->summaries.push_back({session, std::move(done)});
    }
    state_->ready.notify_one();
}

void BackgroundSessionReader::report(const PowerSession& session, std::function<void(PowerSessionReport)> done) {
    {
        std::lock_guard lock(state_->mutex);
        state_->report = State::ReportRequest{session, std::move(done)};
    }
    state_->ready.notify_one();
}

}  // namespace pylonix::history
