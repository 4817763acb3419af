/*
 * Tests that releaseCleanFileMappings drops the resident pages of private file mappings the
 * process never wrote, and that it leaves written mappings and anonymous memory resident.
 * residentKbAt finds a mapping's resident size in /proc/self/smaps. MappedFile writes a file of
 * known bytes, maps it privately and unmaps it on destruction, so each case can compare the
 * mapping with the file's bytes afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/ResidentMappings.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using testing::TemporaryDirectory;

constexpr std::size_t kMappedBytes = 16 * 4096;

// The resident kilobytes of the mapping that starts at `address`, from smaps.
std::size_t residentKbAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        // Field names such as "AnonHugePages" also start with hex digits, so a line counts as a
        // mapping header only when a '-' comes before its first space.
        if (std::istringstream(line) >> std::hex >> start && line.find('-') < line.find(' '))
            inside = start == wanted;
        else if (inside && line.starts_with("Rss:"))
            return std::stoull(line.substr(4));
    }
    // No mapping starts at this address.
    return 0;
}

// A file of known bytes, mapped privately by each test case.
class MappedFile {
public:
    MappedFile(const TemporaryDirectory& dir, int protection) : bytes_(kMappedBytes) {
        // Letters repeat every 26 bytes, so a page read back from the file can be compared byte
        // for byte.
        for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>('a' + i % 26);
        const auto path = dir / "mapped";
        std::ofstream(path, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
        const int fd = ::open(path.c_str(), O_RDONLY);
        data_ = static_cast<char*>(::mmap(nullptr, kMappedBytes, protection, MAP_PRIVATE, fd, 0));
        ::close(fd);
    }
    ~MappedFile() { ::munmap(data_, kMappedBytes); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    char* data() const { return data_; }
    const std::vector<char>& fileBytes() const { return bytes_; }
    // One read per 4096-byte page faults in all 16 pages (64 KB); the volatile sum keeps the reads
    // from being optimised away.
    void touchAll() const {
        volatile char sum = 0;
        for (std::size_t i = 0; i < kMappedBytes; i += 4096) sum = static_cast<char>(sum + data_[i]);
    }

private:
    std::vector<char> bytes_;
    char* data_ = nullptr;
};

TEST(ResidentMappingsTest, UnmapsAReadOnlyFileMappingAndItReadsTheSameAfter) {
    TemporaryDirectory dir;
    MappedFile file(dir, PROT_READ);
    ASSERT_NE(file.data(), MAP_FAILED);
    file.touchAll();
    ASSERT_EQ(residentKbAt(file.data()), kMappedBytes / 1024);

    // Other clean file mappings of the process may add to the returned count, so only a lower
    // bound is checked.
    EXPECT_GE(releaseCleanFileMappings(), kMappedBytes);
    EXPECT_EQ(residentKbAt(file.data()), 0u);
    EXPECT_EQ(std::memcmp(file.data(), file.fileBytes().data(), kMappedBytes), 0);
}

// Unmapping a page the process changed would bring back the file's bytes
// (a library's relocated pointers, a debugger's breakpoints): such mappings
// keep every page, written or not, and what was written stays.
TEST(ResidentMappingsTest, KeepsMappingsThatHoldWrittenPagesWhole) {
    struct Case {
        const char* name;
        bool readOnlyAfterWrite;  // relocated, then made read-only as a loader does
    };
    for (const Case& c : {Case{"writable", false}, Case{"read-only after a write", true}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        MappedFile file(dir, PROT_READ | PROT_WRITE);
        ASSERT_NE(file.data(), MAP_FAILED);
        file.touchAll();
        // Only the first page is written, yet all 64 KB must stay resident.
        file.data()[0] = '#';
        if (c.readOnlyAfterWrite) {
            ASSERT_EQ(::mprotect(file.data(), kMappedBytes, PROT_READ), 0);
        }

        releaseCleanFileMappings();
        EXPECT_EQ(residentKbAt(file.data()), kMappedBytes / 1024);
        EXPECT_EQ(file.data()[0], '#');
        EXPECT_EQ(std::memcmp(file.data() + 1, file.fileBytes().data() + 1, kMappedBytes - 1), 0);
    }
}

TEST(ResidentMappingsTest, LeavesAnonymousMemoryAlone) {
    auto* memory = static_cast<char*>(
        ::mmap(nullptr, kMappedBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    const std::size_t before = residentKbAt(memory);
    releaseCleanFileMappings();
    EXPECT_EQ(residentKbAt(memory), before);
    ::munmap(memory, kMappedBytes);
}

}  // namespace
}  // namespace pylonix
