// The program's own file calls, put through StoreFaults: this object stands
// in for the C library's open, write, fsync, flock, rename, link and unlink
// (the program's libraries and SQLite find these first), asks whether the
// call fails, and otherwise hands it to the C library's own.
#include <cstdarg>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/StoreFaults.h"

namespace {

using pylonix::testing::StoreFaults::Call;
using pylonix::testing::StoreFaults::detail::ownCallFails;

// The C library's `name`.
template <class Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// Each looked up as the program loads, with the fault state made: a call
// that first comes from a signal handler (a wake byte written) must neither
// look one up nor make the state there, as both may allocate. A call made
// before this object's initialisation looks its function up itself.
struct Reals {
#define PYLONIX_REAL(function) decltype(::function)* function = next<decltype(::function)>(#function);
    PYLONIX_REAL(open)
    PYLONIX_REAL(openat)
    PYLONIX_REAL(write)
    PYLONIX_REAL(fsync)
    PYLONIX_REAL(fdatasync)
    PYLONIX_REAL(flock)
    PYLONIX_REAL(rename)
    PYLONIX_REAL(renameat)
    PYLONIX_REAL(renameat2)
    PYLONIX_REAL(link)
    PYLONIX_REAL(linkat)
    PYLONIX_REAL(unlink)
    PYLONIX_REAL(unlinkat)
#undef PYLONIX_REAL
    Reals() { (void)pylonix::testing::StoreFaults::detail::state(); }
};
Reals reals;

#define PYLONIX_NEXT(function) \
    auto* const real = reals.function ? reals.function : next<decltype(::function)>(#function)

std::string_view named(const char* path) { return path ? std::string_view(path) : std::string_view(); }

// The mode an open that may create a file was given.
mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    PYLONIX_NEXT(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return ownCallFails(Call::fileOpen, named(path)) ? -1 : real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    PYLONIX_NEXT(openat);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return ownCallFails(Call::fileOpen, named(path)) ? -1 : real(folder, path, flags, mode);
}

// The same functions under their large-file names: one and the same here.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void* data, size_t size) {
    PYLONIX_NEXT(write);
    if (ownCallFails(Call::fileWrite, {})) return -1;
    return real(fd, data, size);
}

int fsync(int fd) {
    PYLONIX_NEXT(fsync);
    if (ownCallFails(Call::fileSync, {})) return -1;
    return real(fd);
}

int fdatasync(int fd) {
    PYLONIX_NEXT(fdatasync);
    if (ownCallFails(Call::fileSync, {})) return -1;
    return real(fd);
}

int flock(int fd, int operation) noexcept {
    PYLONIX_NEXT(flock);
    if (ownCallFails(Call::fileLock, {})) return -1;
    return real(fd, operation);
}

int rename(const char* from, const char* to) noexcept {
    PYLONIX_NEXT(rename);
    if (ownCallFails(Call::fileRename, named(to))) return -1;
    return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    PYLONIX_NEXT(renameat);
    if (ownCallFails(Call::fileRename, named(to))) return -1;
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept {
    PYLONIX_NEXT(renameat2);
    if (ownCallFails(Call::fileRename, named(to))) return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) noexcept {
    PYLONIX_NEXT(link);
    if (ownCallFails(Call::fileLink, named(to))) return -1;
    return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept {
    PYLONIX_NEXT(linkat);
    if (ownCallFails(Call::fileLink, named(to))) return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) noexcept {
    PYLONIX_NEXT(unlink);
    if (ownCallFails(Call::fileUnlink, named(path))) return -1;
    return real(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
    PYLONIX_NEXT(unlinkat);
    if (ownCallFails(Call::fileUnlink, named(path))) return -1;
    return real(folder, path, flags);
}

}  // extern "C"
