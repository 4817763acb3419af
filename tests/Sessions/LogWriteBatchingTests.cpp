#include <gtest/gtest.h>

#include <string>

#include <SQLiteCpp/Database.h>

#include "Sessions/LogWriteBatching.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using testing::TemporaryDirectory;

SQLite::Database openBatched(const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000, LogWriteBatching::vfsName());
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    return db;
}

// A transaction too large for its cache writes frames before its commit.
// When it is rolled back, those frames must reach the log before the write
// lock is given up, never after another connection has committed over them.
// Cases: a writer that is idle afterwards, and one that reads (which writes
// out anything it still holds) after the other's commit.
TEST(LogWriteBatching, FramesOfARolledBackTransactionNeverLandOverALaterCommit) {
    const std::string forty = "WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < 40) ";
    for (const bool readsAfterwards : {false, true}) {
        SCOPED_TRACE(readsAfterwards ? "the writer reads afterwards" : "the writer stays idle");
        TemporaryDirectory dir("pylonix-log");
        const std::string file = (dir / "store.db").string();
        SQLite::Database first = openBatched(file);
        first.exec("PRAGMA cache_size = 4; CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
        first.exec("BEGIN; " + forty + "INSERT INTO t SELECT value, zeroblob(3000) FROM n");
        first.exec("ROLLBACK");

        SQLite::Database second = openBatched(file);
        second.exec(forty + "INSERT INTO t SELECT value, randomblob(3000) FROM n");
        if (readsAfterwards) {
            EXPECT_EQ(first.execAndGet("SELECT count(*) FROM t").getInt(), 40);
        }
        {
            SQLite::Database reader(file, SQLite::OPEN_READONLY);
            EXPECT_EQ(reader.execAndGet("PRAGMA integrity_check").getString(), "ok");
            EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM t WHERE v <> zeroblob(3000)").getInt(), 40);
        }
    }
}

// Pages read ahead during a scan hold only while its read transaction
// lasts: a checkpoint rewrites the store file once no reader needs its old
// pages, and a later read must see the new ones. Cases: the checkpoint of
// another connection, and of the reading connection itself.
TEST(LogWriteBatching, PagesReadAheadAreNotKeptPastTheirTransaction) {
    for (const bool byReader : {false, true}) {
        SCOPED_TRACE(byReader ? "the reader checkpoints" : "another connection checkpoints");
        TemporaryDirectory dir("pylonix-log");
        const std::string file = (dir / "store.db").string();
        {
            SQLite::Database setUp = openBatched(file);
            setUp.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
            setUp.exec("WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < 100)"
                       " INSERT INTO t SELECT value, randomblob(3000) FROM n");
            setUp.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // A small cache, so that the reader reads the file again.
        SQLite::Database reader = openBatched(file);
        reader.exec("PRAGMA cache_size = 4");
        const std::string everyRow = "SELECT group_concat(hex(substr(v, 2990)), '') FROM t";

        const LogWriteBatching::SequentialReads sequential(reader.getHandle());
        const std::string before = reader.execAndGet(everyRow).getString();
        SQLite::Database writer = openBatched(file);
        SQLite::Database& changer = byReader ? reader : writer;
        changer.exec("UPDATE t SET v = randomblob(3000)");
        changer.exec("PRAGMA wal_checkpoint(TRUNCATE)");

        SQLite::Database plain(file, SQLite::OPEN_READONLY);
        const std::string after = plain.execAndGet(everyRow).getString();
        ASSERT_NE(after, before);
        EXPECT_EQ(reader.execAndGet(everyRow).getString(), after);
        EXPECT_EQ(reader.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
}

}  // namespace
}  // namespace pylonix
