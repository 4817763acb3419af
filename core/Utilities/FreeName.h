#pragma once
// Giving a file a name only while no other file has it: a file another
// process may own is never replaced.

namespace pylonix {

// Renames `from` (in the folder open as `fromFolder`, or AT_FDCWD) to `to`
// (in `toFolder`) unless a file is there: 0 when renamed, else the errno
// (EEXIST when the name is taken). Where the file system refuses the
// rename that replaces nothing, a hard link takes the name only while it is
// free (the old name then goes); where it has no hard links either, a plain
// rename just after a look found the name free.
int renameToFreeName(int fromFolder, const char* from, int toFolder, const char* to);

}  // namespace pylonix
