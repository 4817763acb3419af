#pragma once
// Where a file this process holds open has gone: it may be renamed, moved
// with its folder or removed while open. Told by the kernel's names of this
// process's descriptors (/proc/self/fd).
#include <filesystem>
#include <optional>

#include <sys/types.h>

namespace pylonix::OpenFileNames {

struct Place {
    std::optional<std::filesystem::path> path;  // the file's name now, when it has one that leads to it
    bool removed = false;                       // it has no name left: what is in it goes with it
};

// The place of the file open as `fd`. Neither a path nor removed when it
// cannot be told (no /proc, or a name that another file has taken).
Place ofDescriptor(int fd);
// The same for the file with this device and inode number, open in this
// process under any descriptor.
Place ofFile(dev_t device, ino_t inode);
// Whether the file at `path` is one this process holds open (under any
// name): false when there is none there, or another file took the name.
bool heldOpen(const std::filesystem::path& path);
// One of this process's descriptors of the file at `path`, as heldOpen()
// finds it; nothing when it holds none.
std::optional<int> descriptorOf(const std::filesystem::path& path);
// Whether this process's descriptors can be told (/proc is there): where
// they cannot, heldOpen() says false of every file.
bool canTellDescriptors();

}  // namespace pylonix::OpenFileNames
