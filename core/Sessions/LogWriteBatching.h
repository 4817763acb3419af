#pragma once
// A file layer under the store's SQLite connections that hands the write-ahead
// log each commit's frames in one write call instead of two per page (frame
// header, then page), the sync following as before. Everything else goes to
// the system's default layer untouched, so these connections share locks and
// the shared index with any other connection on the same file.

namespace pylonix::LogWriteBatching {

// The layer's name for opening a connection with it; registered on first use.
const char* vfsName();

}  // namespace pylonix::LogWriteBatching
