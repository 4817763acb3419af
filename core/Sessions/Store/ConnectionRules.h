#pragma once
// The rules a connection shared between threads, or left between reads,
// must keep, as conditions the asserts of its users test.
#include <atomic>
#include <cassert>
#include <thread>

#include <sqlite3.h>

namespace pylonix {

// True when `db` holds no transaction: none begun, and no statement stepped
// and not reset (which holds a read of its own, though the connection is in
// autocommit mode).
inline bool noTransactionOpen(sqlite3* db) {
    return sqlite3_get_autocommit(db) != 0 && sqlite3_txn_state(db, "main") == SQLITE_TXN_NONE;
}

// Which thread uses a connection opened without SQLite's own mutex, in a
// debug build (nothing in a release one): a thread takes it with a Use for
// as long as it uses the connection, and a Use on another thread meanwhile
// fails its assert. Handing a connection on (through WorkerPool::Task::wait())
// ends the one thread's Use before the other's begins.
class ConnectionUser {
public:
    // The calling thread's use, to the end of the scope; taken again by the
    // thread that holds it already, it changes nothing.
    class Use {
    public:
        explicit Use(ConnectionUser& user) {
#ifndef NDEBUG
            std::thread::id none;
            const std::thread::id self = std::this_thread::get_id();
            took_ = user.user_.compare_exchange_strong(none, self);
            assert((took_ || none == self) && "a connection used by two threads at once");
            if (took_) user_ = &user;
#else
            (void)user;
#endif
        }
        ~Use() {
#ifndef NDEBUG
            if (took_) user_->user_.store(std::thread::id());
#endif
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
#ifndef NDEBUG
        ConnectionUser* user_ = nullptr;
        bool took_ = false;
#endif
    };

    // Whether the calling thread holds a Use now (always, in a release build).
    bool usedHere() const {
#ifndef NDEBUG
        return user_.load() == std::this_thread::get_id();
#else
        return true;
#endif
    }

private:
#ifndef NDEBUG
    std::atomic<std::thread::id> user_{};
#endif
};

}  // namespace pylonix
