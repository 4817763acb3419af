#pragma once
// A store file as a user finds it who takes the file alone: whatever lies
// beside it (its log, its shared index) stays behind.
#include <filesystem>
#include <string>

#include <SQLiteCpp/Database.h>

namespace pylonix::testing {

// Copies `file` alone, without its log, into the folder `into`, as a user
// copies or moves a file, and returns the copy's path.
inline std::filesystem::path copyAlone(const std::filesystem::path& file, const std::filesystem::path& into) {
    namespace fs = std::filesystem;
    fs::create_directories(into);
    const fs::path copy = into / file.filename();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return copy;
}

// SQLite's integrity check of the file: "ok" when whole.
inline std::string integrity(const std::filesystem::path& file) {
    return SQLite::Database(file.string(), SQLite::OPEN_READWRITE).execAndGet("PRAGMA integrity_check").getString();
}

}  // namespace pylonix::testing
