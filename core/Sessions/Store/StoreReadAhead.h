#pragma once
// A file layer under the store's SQLite connections that reads a scan's pages
// of the store file in runs. Everything else (every write, the log, locks and
// the shared index) goes to the system's default layer untouched, so these
// connections share them with any other connection on the same file.

struct sqlite3;

namespace pylonix::StoreReadAhead {

// The layer's name for opening a connection with it; registered on first use.
const char* vfsName();

// While one lives, the store file that `db` (a connection through this
// layer) reads is read in runs of many pages, one call each, once its reads
// go on through the file: for a scan of many rows, which SQLite otherwise
// reads a page per call. Runs read are kept only while the read transaction
// lasts. Nothing changes for a connection through another layer.
class SequentialReads {
public:
    explicit SequentialReads(sqlite3* db);
    ~SequentialReads();
    SequentialReads(const SequentialReads&) = delete;
    SequentialReads& operator=(const SequentialReads&) = delete;

private:
    void* file_;
};

}  // namespace pylonix::StoreReadAhead
