#pragma once
// The file or stream an export is written to, opened (or refused) before
// anything is written:
// - a regular file, or a name with nothing there yet, is replaced whole: the
//   lines go to an unnamed file in its folder (where the file system has
//   none, a hidden locked one) that takes the name once complete and synced,
//   with the permission bits and owner of the file it replaces; a symlink is
//   followed and the file it leads to is replaced in that file's folder
//   (another user's symlink in a sticky folder anyone may write to is
//   refused, as the kernel's protected symlinks rule would, and so is
//   another user's file or FIFO there, as its protected regular files and
//   FIFOs rules would; looked at again as the file takes the name, which it
//   takes only while still free when it was found free);
// - a device, FIFO or socket, and /dev/stdout, /dev/stderr, /dev/fd/N, are
//   written in place as the lines come, without temporary file or rename;
// - a folder, a file the caller may not write (root included: a file without
//   any write permission bit is read-only to root too) and the files the
//   caller names (a store's own files, say) are refused.
// Refusals and failures throw ExportTargetError naming `output`.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace pylonix {

struct ExportTargetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ExportTarget {
public:
    // A file that may not be the target, and why, as the refusal ends
    // ("it is ..."). Its path, as given, is compared with the target's (all
    // symlinks on the way followed), and the file there by identity with what
    // the target is: a link to it is caught, and so is its name while nothing
    // is there.
    struct Refused {
        std::filesystem::path file;
        std::string why;
    };
    // The first of `refused` that the target is gives the refusal.
    explicit ExportTarget(const std::filesystem::path& output, const std::vector<Refused>& refused = {});
    // Unless committed, what was written goes (a stream keeps what it got)
    // and a replaced file is left as it was.
    ~ExportTarget();
    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    void write(std::string_view text);
    // Syncs what is written and puts it in place; on disk when it returns.
    void commit();

private:
    // What a replacing file takes over from the one it replaces.
    struct Kept {
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    [[noreturn]] void fail(int error) const;
    void openReplacement(const std::filesystem::path& target, const std::optional<Kept>& kept);
    // Puts the complete file at its name, as long as the rules above allow.
    void takeName();
    // The name, while nothing has it; false when something took it first.
    bool takeFreeName();

    std::filesystem::path output_;
    int fd_ = -1;
    int folder_ = -1;        // replacing: the folder of the file replaced, else -1
    std::filesystem::path target_;  // replacing: the file replaced, or to be made
    std::string name_;       // replacing: the name the file takes
    std::string temporary_;  // replacing: the hidden name it has meanwhile, if it has one
    bool syncs_ = false;     // a file on disk (not a device, FIFO or socket)
    std::size_t unsynced_ = 0;
};

}  // namespace pylonix
