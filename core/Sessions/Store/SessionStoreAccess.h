#pragma once
// What the users of the session store name of its file, without SQLite:
// how a store is opened.

namespace pylonix {

namespace SessionDatabase {

// What the opener will do with the store.
enum class Access {
    readWrite,
    // Only reads: a store whose folder cannot be written is opened read-only
    // (a folder that can be written is opened as usual, so a new store is
    // still created and an old one brought up to date).
    read,
};

}  // namespace SessionDatabase

}  // namespace pylonix
