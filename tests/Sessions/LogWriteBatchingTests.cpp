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

}  // namespace
}  // namespace pylonix
