#include "Sessions/Store/OpenFileNames.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pylonix::OpenFileNames {

namespace {

Place placeOf(const std::string& link, const struct stat& file) {
    Place place;
    if (file.st_nlink == 0) {
        place.removed = true;
        return place;
    }
    std::string name(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), name.data(), name.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= name.size()) return place;
    name.resize(static_cast<std::size_t>(length));
    // The name it was opened by, removed since, while another name (a hard
    // link) still leads to it: that other name cannot be told.
    struct stat named {};
    if (name.front() == '/' && ::stat(name.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
        named.st_ino == file.st_ino)
        place.path = std::move(name);
    return place;
}

// The descriptor link of this process's file with this device and inode
// number, and its status, or nothing.
std::optional<std::pair<std::string, struct stat>> descriptorOf(dev_t device, ino_t inode) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return std::nullopt;
    std::optional<std::pair<std::string, struct stat>> found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        std::string link = "/proc/self/fd/" + std::string(name);
        struct stat file {};
        // stat() follows the descriptor to its file, named or not.
        if (::stat(link.c_str(), &file) != 0 || file.st_dev != device || file.st_ino != inode) continue;
        found.emplace(std::move(link), file);
        break;
    }
    ::closedir(folder);
    return found;
}

}  // namespace

Place ofDescriptor(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    struct stat file {};
    if (::fstat(fd, &file) != 0) return {};
    return placeOf(link, file);
}

Place ofFile(dev_t device, ino_t inode) {
    const auto descriptor = descriptorOf(device, inode);
    return descriptor ? placeOf(descriptor->first, descriptor->second) : Place{};
}

bool heldOpen(const std::filesystem::path& path) { return descriptorOf(path).has_value(); }

std::optional<int> descriptorOf(const std::filesystem::path& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return std::nullopt;
    const auto descriptor = descriptorOf(named.st_dev, named.st_ino);
    if (!descriptor) return std::nullopt;
    return std::stoi(descriptor->first.substr(std::string_view("/proc/self/fd/").size()));
}

bool canTellDescriptors() { return ::access("/proc/self/fd", R_OK) == 0; }

}  // namespace pylonix::OpenFileNames
