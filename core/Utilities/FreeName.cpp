/*
 * Renames a file onto a name only while that name is free, trying each way in turn as the file
 * system refuses it: an atomic rename that replaces nothing, then a hard link and unlink, then a
 * check followed by a plain rename.
 */
#include "Utilities/FreeName.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

namespace pylonix {

int renameToFreeName(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the no-replace rename is unsupported here; any other failure, EEXIST
    // included, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        // Should this fail, the file keeps its second name: nothing is lost.
        ::unlinkat(fromFolder, from, 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    struct stat there {};
    if (::fstatat(toFolder, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

}  // namespace pylonix
