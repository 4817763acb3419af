// The floor under `session list --json`: SQLite alone reading every kept
// printed summary of a store through the reader the listing uses (the same
// file layer, blob handle, cache and reads), and writing the bytes to
// standard output, in a process that does nothing else (bench/session-list
// times it beside an empty store's list).
// Usage: pylonix_kept_summaries_read <store file>
#include <cstdio>
#include <exception>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptSummaries.h"
#include "Sessions/Store/StoreReadAhead.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        SQLite::Database db(argv[1], SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, 0,
                            pylonix::StoreReadAhead::vfsName());
        SQLite::Transaction read(db);
        SQLite::Statement rows(db, "SELECT rowid FROM sessionSummaries WHERE printedSummary IS NOT NULL");
        pylonix::KeptSummaries::PrintedReader kept(db);
        std::string bytes;
        while (rows.executeStep()) {
            kept.read(rows.getColumn(0).getInt64(), bytes);
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
