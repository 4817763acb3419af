// What a first listing of a store without kept summaries cannot do without,
// each part alone, for bench/first-listing to set beside the sqlite3 read
// of every sample row:
//   validate <store>: reads every sample row as the listing does (ordered by
//     session and time) and checks each blob is well-formed JSON with
//     simdjson's DOM parser on the best kernel this processor has; a blob
//     read by the store must be, since an export copies it as it is.
//   keep <kept store> <scratch file>: writes into a new file rows of the
//     sizes the listing kept in <kept store> (a store listed once), the
//     digest and the summary of each session, 64 sessions a transaction,
//     with the store's journal (WAL) and syncs.
// Prints what it did on standard output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <simdjson.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

int validate(const char* store) {
    SQLite::Database db(store, SQLite::OPEN_READONLY);
    SQLite::Transaction read(db);
    SQLite::Statement rows(db, "SELECT snapshotData, processActivityData, proTelemetryData FROM samples "
                               "ORDER BY sessionID, timestamp, rowid");
    simdjson::dom::parser parser;
    std::uint64_t blobs = 0, bytes = 0, malformed = 0;
    while (rows.executeStep()) {
        for (int column = 0; column < 3; ++column) {
            const auto value = rows.getColumn(column);
            if (value.isNull()) continue;
            const auto size = static_cast<std::size_t>(value.getBytes());
            ++blobs;
            bytes += size;
            // Copied into the parser's padded buffer, as any reader of an unpadded row must.
            if (parser.parse(static_cast<const char*>(value.getBlob()), size, true).error()) ++malformed;
        }
    }
    std::printf("%llu blobs, %llu bytes, %llu malformed (%s kernel)\n", static_cast<unsigned long long>(blobs),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(malformed),
                simdjson::get_active_implementation()->name().c_str());
    return 0;
}

int keep(const char* keptStore, const char* scratch) {
    struct Sizes {
        std::string id;
        int digest, summary, printed;
    };
    std::vector<Sizes> sizes;
    {
        SQLite::Database kept(keptStore, SQLite::OPEN_READONLY);
        SQLite::Statement rows(kept, "SELECT d.sessionID, length(d.digestData), length(s.summaryData), "
                                     "ifnull(length(s.printedSummary), 0) FROM sessionDigests d "
                                     "JOIN sessionSummaries s USING (sessionID)");
        while (rows.executeStep())
            sizes.push_back({rows.getColumn(0).getString(), rows.getColumn(1).getInt(), rows.getColumn(2).getInt(),
                             rows.getColumn(3).getInt()});
    }
    int largest = 0;
    for (const auto& s : sizes) largest = std::max({largest, s.digest, s.summary, s.printed});
    std::vector<char> bytes(static_cast<std::size_t>(largest));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i * 7919 % 26);

    SQLite::Database db(scratch, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE sessionDigests (sessionID TEXT PRIMARY KEY NOT NULL, format INTEGER NOT NULL, "
            "startedAt INTEGER NOT NULL, endedAt INTEGER, sampleInterval REAL NOT NULL, digestData BLOB NOT NULL)");
    db.exec("CREATE TABLE sessionSummaries (sessionID TEXT PRIMARY KEY NOT NULL REFERENCES "
            "sessionDigests(sessionID) ON DELETE CASCADE, format INTEGER NOT NULL, startedAt INTEGER NOT NULL, "
            "endedAt INTEGER, sampleInterval REAL NOT NULL, sampleCount INTEGER, durationSeconds REAL, "
            "averageWatts REAL, averageWattsNote TEXT, totalWattHours REAL, totalWattHoursNote TEXT, "
            "batteryPercentDelta INTEGER, powerSegmentCount INTEGER, unreadableSampleCount INTEGER, "
            "printedSummary BLOB, summaryData BLOB NOT NULL)");
    SQLite::Statement digest(db, "INSERT INTO sessionDigests VALUES (?, 3, 1, 2, 2.0, ?)");
    SQLite::Statement summary(db, "INSERT INTO sessionSummaries VALUES (?, 3, 1, 2, 2.0, 30, 60.0, 9.5, NULL, "
                                  "0.16, NULL, -1, 1, 0, ?, ?)");
    constexpr std::size_t block = 64;
    std::uint64_t written = 0;
    for (std::size_t first = 0; first < sizes.size(); first += block) {
        SQLite::Transaction transaction(db);
        for (std::size_t i = first; i < std::min(sizes.size(), first + block); ++i) {
            const auto& s = sizes[i];
            digest.bind(1, s.id);
            digest.bind(2, bytes.data(), s.digest);
            digest.exec();
            digest.reset();
            summary.bind(1, s.id);
            summary.bind(2, bytes.data(), s.printed);
            summary.bind(3, bytes.data(), s.summary);
            summary.exec();
            summary.reset();
            written += static_cast<std::uint64_t>(s.digest + s.summary + s.printed);
        }
        transaction.commit();
    }
    std::printf("%zu sessions, %llu bytes kept\n", sizes.size(), static_cast<unsigned long long>(written));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "validate") == 0) return validate(argv[2]);
        if (argc == 4 && std::strcmp(argv[1], "keep") == 0) return keep(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: pylonix_first_listing_floor validate <store> | keep <kept store> <scratch file>\n");
    return 2;
}
