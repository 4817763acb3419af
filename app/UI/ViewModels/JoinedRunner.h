#pragma once
// The app's one runner for blocking work off the GUI thread: helper
// installs, process samples, report copies, session exports and deletes.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "UI/ViewModels/DashboardTasks.h"
#include "Utilities/Executor.h"

namespace pylonix::dashboard {

// Each job runs on a thread of its own (a helper installation may wait two
// minutes for an administrator, which must not hold up a process sample),
// and its `done` runs through `owner`. Threads are joined, never detached:
// the destructor waits for the work in flight, so no job outlives the
// objects the program tears down after it, and a `done` not yet run by then
// is dropped. Whoever asked may be gone before its `done` runs: `done`
// carries its own guard. A job that throws is reported on stderr and its
// `done` dropped; the jobs after it still run.
class JoinedRunner final : public BackgroundRunner {
public:
    explicit JoinedRunner(Executor& owner);
    ~JoinedRunner() override;
    JoinedRunner(const JoinedRunner&) = delete;
    JoinedRunner& operator=(const JoinedRunner&) = delete;

    void run(std::function<void()> work, std::function<void()> done) override;
    // Jobs whose threads have not been joined yet.
    std::size_t threadCount() const;

private:
    struct Job {
        std::thread thread;
        bool finished = false;
    };
    void reapFinished();

    Executor& owner_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    mutable std::mutex mutex_;
    std::list<Job> jobs_;
};

}  // namespace pylonix::dashboard
