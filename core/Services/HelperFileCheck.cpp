/*
 * Applies the trust rules to a helper file and then to its directory, and returns the first rule
 * that fails as a message.
 */
#include "Services/HelperFileCheck.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace pylonix::HelperFileCheck {

namespace {
std::string ownerText(uid_t ownerUserID) {
    return ownerUserID == 0 ? "root" : "user " + std::to_string(ownerUserID);
}
}  // namespace

std::optional<std::string> untrustedReason(const std::string& path, uid_t ownerUserID) {
    struct stat file {};
    // lstat examines a symbolic link itself rather than its target, so a link fails the
    // regular-file test.
    if (::lstat(path.c_str(), &file) != 0) {
        // A missing file or missing path component means not installed; any other error reports
        // the system's error text.
        if (errno == ENOENT || errno == ENOTDIR) return "Helper is not installed";
        return "Helper cannot be inspected: " + std::string(std::strerror(errno));
    }
    if (!S_ISREG(file.st_mode)) return "Helper is not a regular file";
    if (file.st_uid != ownerUserID) return "Helper is not owned by " + ownerText(ownerUserID);
    if (file.st_mode & (S_IWGRP | S_IWOTH)) return "Helper is writable by group or others";

    std::string directory = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent path, so the current directory is checked instead.
    if (directory.empty()) directory = ".";
    struct stat parent {};
    if (::stat(directory.c_str(), &parent) != 0)
        return "Helper directory cannot be inspected: " + std::string(std::strerror(errno));
    if (parent.st_uid != ownerUserID) return "Helper directory is not owned by " + ownerText(ownerUserID);
    if (parent.st_mode & (S_IWGRP | S_IWOTH)) return "Helper directory is writable by group or others";
    return std::nullopt;
}

}  // namespace pylonix::HelperFileCheck
