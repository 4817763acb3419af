#pragma once
// The app's one runner for blocking work off the GUI thread: helper
// installs, process samples, report copies, session exports and deletes.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "UI/ViewModels/DashboardTasks.h"
#include "Utilities/Executor.h"

namespace pylonix::dashboard {

// A job never waits for another: each runs on a thread of its own while
// others run (a helper installation may wait two minutes for an
// administrator, which must not hold up a process sample). A thread whose
// job has ended is kept, asleep, for the next job, so work that comes one job
// at a time (the process sampler's passes) runs on one thread instead of
// starting one per job; at most one such thread is kept. Each job's `done`
// runs through `owner`. Threads are joined, never detached: the destructor
// waits for the work in flight, so no job outlives the objects the program
// tears down after it, and a `done` not yet run by then is dropped. Whoever
// asked may be gone before its `done` runs: `done` carries its own guard. A
// job that throws is reported on stderr and its `done` dropped; the jobs
// after it still run.
class JoinedRunner final : public BackgroundRunner {
public:
    explicit JoinedRunner(Executor& owner);
    ~JoinedRunner() override;
    JoinedRunner(const JoinedRunner&) = delete;
    JoinedRunner& operator=(const JoinedRunner&) = delete;

    void run(std::function<void()> work, std::function<void()> done) override;
    // Threads not joined yet: those running a job and the one kept.
    std::size_t threadCountForTesting() const;

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
    };
    struct Thread {
        std::thread thread;
        std::optional<Job> next;  // handed to it while kept
        bool finished = false;
    };
    void serve(Thread& self, Job job);
    // False when the work threw (reported on stderr).
    static bool execute(const std::function<void()>& work);
    void reapFinished();

    Executor& owner_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    mutable std::mutex mutex_;
    std::condition_variable handedOver_;
    std::list<Thread> threads_;
    Thread* kept_ = nullptr;  // asleep, waiting for the next job
    bool closing_ = false;
};

}  // namespace pylonix::dashboard
