// The floor under `session list --json`: SQLite alone reading every kept
// printed summary of a store through the same blob handle the listing uses,
// and writing the bytes to standard output, in a process that does nothing
// else (bench/session-list times it beside an empty store's list).
// Usage: pylonix_kept_summaries_read <store file>
#include <cstdio>
#include <string>

#include <sqlite3.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return 1;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM sessionSummaries WHERE printedSummary IS NOT NULL", -1, &rows,
                           nullptr) != SQLITE_OK)
        return 1;
    sqlite3_blob* blob = nullptr;
    std::string bytes;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const sqlite3_int64 row = sqlite3_column_int64(rows, 0);
        if ((blob ? sqlite3_blob_reopen(blob, row)
                  : sqlite3_blob_open(db, "main", "sessionSummaries", "printedSummary", row, 0, &blob)) != SQLITE_OK)
            return 1;
        bytes.resize(static_cast<std::size_t>(sqlite3_blob_bytes(blob)));
        if (sqlite3_blob_read(blob, bytes.data(), static_cast<int>(bytes.size()), 0) != SQLITE_OK) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    sqlite3_blob_close(blob);
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return 0;
}
