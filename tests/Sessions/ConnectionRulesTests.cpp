/*
 * Tests two rules for store connections. `noTransactionOpen` must report false whenever the SQLite
 * handle holds a read: a statement stepped but not finished or reset, or a begun transaction.
 * `ConnectionUser` with its scoped `Use` lets one thread at a time claim a connection, allows
 * nested uses on the same thread, and hands over once a use ends. In debug builds, claiming it
 * from two threads at once dies.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/ConnectionRules.h"

namespace pylonix {
namespace {

// What a connection left between two reads may hold, and whether the next
// read may begin on it.
TEST(ConnectionRules, NoTransactionOpenIsFalseWhileAnythingHoldsARead) {
    struct Case {
        const char* name;
        std::function<void(SQLite::Database&, SQLite::Statement&)> leave;
        bool none;
    };
    const Case cases[] = {
        {"nothing done", [](SQLite::Database&, SQLite::Statement&) {}, true},
        {"a statement stepped and not reset", [](SQLite::Database&, SQLite::Statement& rows) { rows.executeStep(); },
         false},
        {"a statement stepped to its end",
         [](SQLite::Database&, SQLite::Statement& rows) {
             // Stepping until no row is left ends the statement's read, so nothing is held
             // afterwards.
             while (rows.executeStep()) {
             }
         },
         true},
        {"a statement stepped, then reset",
         [](SQLite::Database&, SQLite::Statement& rows) {
             rows.executeStep();
             rows.reset();
         },
         true},
        {"a transaction begun, nothing read", [](SQLite::Database& db, SQLite::Statement&) { db.exec("BEGIN"); },
         false},
        {"a transaction begun and read",
         [](SQLite::Database& db, SQLite::Statement&) {
             db.exec("BEGIN");
             (void)db.execAndGet("SELECT count(*) FROM t").getInt();
         },
         false},
        {"a transaction committed",
         [](SQLite::Database& db, SQLite::Statement&) {
             db.exec("BEGIN; INSERT INTO t VALUES (3); COMMIT");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh in-memory database for each case, so no statement or transaction carries over.
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)");
        SQLite::Statement rows(db, "SELECT x FROM t");
        c.leave(db, rows);
        EXPECT_EQ(noTransactionOpen(db.getHandle()), c.none);
    }
}

TEST(ConnectionRules, AConnectionIsUsedByOneThreadAtATime) {
    ConnectionUser user;
    {
        const ConnectionUser::Use use(user);
        EXPECT_TRUE(user.usedHere());
        {
            const ConnectionUser::Use again(user);  // within the same thread's use
            EXPECT_TRUE(user.usedHere());
        }
        EXPECT_TRUE(user.usedHere());
        bool elsewhere = true;
        // Whether another thread sees the use is checked only in debug builds. In release builds
        // the expectation is compiled out.
        std::thread([&] { elsewhere = user.usedHere(); }).join();
#ifndef NDEBUG
        EXPECT_FALSE(elsewhere);
#endif
    }
    // Handed on: another thread takes it once this one's use ended.
    bool taken = false;
    std::thread([&] {
        const ConnectionUser::Use use(user);
        taken = user.usedHere();
    }).join();
    EXPECT_TRUE(taken);
#ifndef NDEBUG
    EXPECT_FALSE(user.usedHere());
#endif
    // In debug builds a second thread claiming the connection during this thread's use must abort
    // with that message. In release builds the block only runs.
    EXPECT_DEBUG_DEATH(
        {
            const ConnectionUser::Use use(user);
            std::thread([&] { const ConnectionUser::Use other(user); }).join();
        },
        "two threads at once");
}

}  // namespace
}  // namespace pylonix
