#pragma once
// A SQLite file layer for tests that fails the Nth read, write, sync or
// truncate of any file a connection opens (the store, its log, journals),
// with SQLite's own error code for it, so the store meets the errors a
// failing disk gives and not a text made up in SQL. It is the default layer
// of the test program from before main() on, under the store's own layer
// too; unarmed it only passes calls through.
#include <cstdint>

namespace pylonix::testing::StoreFaults {

enum class Call { read, write, sync, truncate };
const char* name(Call call);

// The `n`th `call` from now fails (n >= 1); when `persistent`, so does every
// later one of that kind, as on a disk that has gone bad.
void failAt(Call call, std::int64_t n, bool persistent);
// Back to passing every call through.
void disarm();
// Whether the armed failure has happened since failAt().
bool fired();

// Arms on construction, disarms on destruction.
class Armed {
public:
    Armed(Call call, std::int64_t n, bool persistent) { failAt(call, n, persistent); }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

}  // namespace pylonix::testing::StoreFaults
