#pragma once
// What came of exporting one stored session to a file the user chose: the
// dashboard writes it, the session report shows it where Export was clicked.
#include <filesystem>
#include <string>

namespace pylonix {

struct SessionExportOutcome {
    enum class Kind { cancelled, written, failed };
    Kind kind = Kind::cancelled;
    std::filesystem::path path;  // written: where the file went
    std::string message;         // failed: "Session export failed: " and the reason; written: where it went
};

}  // namespace pylonix
