#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "Sessions/Store/StoreReadAhead.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using testing::TemporaryDirectory;

SQLite::Database openWithLayer(const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000, StoreReadAhead::vfsName());
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    return db;
}

// A table of `rows` rows of 3000 random bytes, every page in the file.
void fill(const std::string& file, int rows) {
    SQLite::Database setUp = openWithLayer(file);
    setUp.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB)");
    setUp.exec("WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < " +
               std::to_string(rows) + ") INSERT INTO t SELECT value, randomblob(3000) FROM n");
    setUp.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Pages read ahead during a scan hold only while its read transaction
// lasts: a checkpoint rewrites the store file once no reader needs its old
// pages, and a later read must see the new ones. Cases: the checkpoint of
// another connection, and of the reading connection itself.
TEST(StoreReadAhead, PagesReadAheadAreNotKeptPastTheirTransaction) {
    for (const bool byReader : {false, true}) {
        SCOPED_TRACE(byReader ? "the reader checkpoints" : "another connection checkpoints");
        TemporaryDirectory dir("pylonix-log");
        const std::string file = (dir / "store.db").string();
        fill(file, 100);
        // A small cache, so that the reader reads the file again.
        SQLite::Database reader = openWithLayer(file);
        reader.exec("PRAGMA cache_size = 4");
        const std::string everyRow = "SELECT group_concat(hex(substr(v, 2990)), '') FROM t";

        const StoreReadAhead::SequentialReads sequential(reader.getHandle());
        const std::string before = reader.execAndGet(everyRow).getString();
        SQLite::Database writer = openWithLayer(file);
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

// A run read at the end of the file holds fewer bytes than a run. A read
// beyond them, in the same scan, answers as the file does: the bytes the
// file has now (it may have grown), and a short read, zero-filled, past its
// end. Cases: a read wholly past the run's bytes and one straddling their
// end, with the file as the run saw it and grown by a page since.
TEST(StoreReadAhead, AReadBeyondAKeptRunsBytesAnswersAsTheFile) {
    for (const bool grown : {false, true})
        for (const int straddle : {0, 2048}) {
            SCOPED_TRACE(std::string(grown ? "grown" : "as read") + (straddle ? ", straddling" : ", past"));
            TemporaryDirectory dir("pylonix-ahead");
            const std::string file = (dir / "store.db").string();
            fill(file, 10);
            SQLite::Database reader = openWithLayer(file);
            const StoreReadAhead::SequentialReads sequential(reader.getHandle());
            reader.exec("BEGIN");
            ASSERT_EQ(reader.execAndGet("SELECT count(*) FROM t WHERE length(v) = 3000").getInt(), 10);

            const int fd = ::open(file.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            const off_t end = ::lseek(fd, 0, SEEK_END);
            if (grown) {
                const std::vector<char> page(4096, '\x5a');
                ASSERT_EQ(::pwrite(fd, page.data(), page.size(), end), static_cast<ssize_t>(page.size()));
            }
            const off_t offset = end - straddle;
            std::vector<char> expected(4096, 0);
            const ssize_t there = ::pread(fd, expected.data(), expected.size(), offset);
            ::close(fd);

            sqlite3_file* main = nullptr;
            ASSERT_EQ(sqlite3_file_control(reader.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &main), SQLITE_OK);
            std::vector<char> read(4096, '\x11');
            const int rc = main->pMethods->xRead(main, read.data(), static_cast<int>(read.size()), offset);
            EXPECT_EQ(rc, there == 4096 ? SQLITE_OK : SQLITE_IOERR_SHORT_READ);
            EXPECT_TRUE(read == expected);
            reader.exec("COMMIT");
        }
}

}  // namespace
}  // namespace pylonix
