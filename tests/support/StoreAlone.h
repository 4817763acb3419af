#pragma once
// A store file as whoever opens it finds it once everything that had it open
// has gone: the file and its log under its own name, nothing left under
// other names (the name it had before a move) taken along.
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>

namespace pylonix::testing {

// Copies `file` and the log beside it under its name into the folder `into`
// (the shared index is rebuilt from the log) and returns the copy's path.
inline std::filesystem::path copyAlone(const std::filesystem::path& file, const std::filesystem::path& into) {
    namespace fs = std::filesystem;
    fs::create_directories(into);
    const fs::path copy = into / file.filename();
    for (const char* suffix : {"", "-wal"})
        if (fs::exists(file.string() + suffix)) fs::copy_file(file.string() + suffix, copy.string() + suffix);
    return copy;
}

// SQLite's integrity check of the file: "ok" when whole.
inline std::string integrity(const std::filesystem::path& file) {
    return SQLite::Database(file.string(), SQLite::OPEN_READWRITE).execAndGet("PRAGMA integrity_check").getString();
}

}  // namespace pylonix::testing
