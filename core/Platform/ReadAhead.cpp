// Attribute files read together through one io_uring submission.
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Platform/SysfsFiles.h"

namespace pylonix::sysfs {
namespace {

// One ring for the process, set up on first use. Batches are short and synchronous (the call
// waits for every read it submitted), so one ring under a lock serves every thread.
class Ring {
public:
    static Ring& shared() {
        static Ring ring;
        return ring;
    }

    std::mutex mutex;
    bool usable() const { return fd_ >= 0 && !broken_; }
    bool enabled = true;

    // Reads each open file of `files` into its read-ahead bytes; false when the ring failed,
    // in which case what it had not submitted is left unread.
    bool read(std::span<const AttributeFile* const> files, std::size_t from, std::size_t count,
              const auto& prepare, const auto& complete) {
        unsigned tail = load(sqTail_, std::memory_order_relaxed);
        unsigned queued = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            const unsigned index = tail & sqMask_;
            io_uring_sqe& sqe = sqes_[index];
            std::memset(&sqe, 0, sizeof sqe);
            if (files[i] == nullptr || !prepare(*files[i], sqe)) continue;
            sqe.user_data = i;
            sqArray_[index] = index;
            ++tail;
            ++queued;
        }
        if (queued == 0) return true;
        store(sqTail_, tail);
        unsigned toSubmit = queued;
        unsigned completed = 0;
        while (completed < queued) {
            const long submitted = ::syscall(__NR_io_uring_enter, fd_, toSubmit, queued - completed,
                                             IORING_ENTER_GETEVENTS, nullptr, 0);
            if (submitted < 0 && errno != EINTR) {
                // Not expected of reads of regular files. The ring is not used again, so no
                // entry left in it is ever submitted; but what was submitted still writes into
                // its files' bytes, so that is waited for, unless waiting is what failed.
                const bool waiting = toSubmit == 0;
                broken_ = true;
                if (waiting) return false;
                queued -= toSubmit;
                toSubmit = 0;
            }
            if (submitted > 0) toSubmit -= static_cast<unsigned>(submitted);
            unsigned head = load(cqHead_, std::memory_order_relaxed);
            const unsigned cqTail = load(cqTail_, std::memory_order_acquire);
            for (; head != cqTail; ++head, ++completed) {
                const io_uring_cqe& cqe = cqes_[head & cqMask_];
                complete(*files[static_cast<std::size_t>(cqe.user_data)], cqe.res);
            }
            store(cqHead_, head);
        }
        return !broken_;
    }

    unsigned capacity() const { return sqEntries_; }

private:
    Ring() {
        io_uring_params params{};
        fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, kEntries, &params));
        if (fd_ < 0) return;  // no ring here (old kernel, turned off, filtered out): read singly
        // Plain reads at offset 0 came with 5.6, the kernel that also reports this feature.
        if ((params.features & IORING_FEAT_RW_CUR_POS) == 0 || !map(params)) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool map(const io_uring_params& params) {
        const std::size_t sqBytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        const std::size_t cqBytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        void* sq = ::mmap(nullptr, sqBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
        void* cq = ::mmap(nullptr, cqBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_CQ_RING);
        void* sqes = ::mmap(nullptr, params.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
        if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) return false;  // the process is ending
        auto* sqBase = static_cast<char*>(sq);
        auto* cqBase = static_cast<char*>(cq);
        sqTail_ = reinterpret_cast<unsigned*>(sqBase + params.sq_off.tail);
        sqMask_ = *reinterpret_cast<unsigned*>(sqBase + params.sq_off.ring_mask);
        sqArray_ = reinterpret_cast<unsigned*>(sqBase + params.sq_off.array);
        cqHead_ = reinterpret_cast<unsigned*>(cqBase + params.cq_off.head);
        cqTail_ = reinterpret_cast<unsigned*>(cqBase + params.cq_off.tail);
        cqMask_ = *reinterpret_cast<unsigned*>(cqBase + params.cq_off.ring_mask);
        cqes_ = reinterpret_cast<io_uring_cqe*>(cqBase + params.cq_off.cqes);
        sqes_ = static_cast<io_uring_sqe*>(sqes);
        sqEntries_ = params.sq_entries;
        return true;
    }

    // The kernel reads and writes the ring's indices: every access is atomic.
    static unsigned load(unsigned* at, std::memory_order order) { return std::atomic_ref<unsigned>(*at).load(order); }
    static void store(unsigned* at, unsigned value) { std::atomic_ref<unsigned>(*at).store(value, std::memory_order_release); }

    static constexpr unsigned kEntries = 64;
    int fd_ = -1;
    bool broken_ = false;
    unsigned* sqTail_ = nullptr;
    unsigned sqMask_ = 0;
    unsigned* sqArray_ = nullptr;
    unsigned* cqHead_ = nullptr;
    unsigned* cqTail_ = nullptr;
    unsigned cqMask_ = 0;
    io_uring_cqe* cqes_ = nullptr;
    io_uring_sqe* sqes_ = nullptr;
    unsigned sqEntries_ = 0;
};

}  // namespace

void ReadAhead::read(std::span<const AttributeFile* const> files) {
    // An older read-ahead goes first, also when nothing can be read ahead now: a value is never
    // older than the latest call.
    drop(files);
    // One file costs one system call either way, and a plain read less work than a submission.
    const auto open = std::count_if(files.begin(), files.end(), [](const AttributeFile* f) { return f && f->isOpen(); });
    if (open < 2) return;
    Ring& ring = Ring::shared();
    std::lock_guard lock(ring.mutex);
    if (!ring.enabled || !ring.usable()) return;
    const auto prepare = [](const AttributeFile& file, io_uring_sqe& sqe) {
        if (file.fd_ < 0) return false;
        sqe.opcode = IORING_OP_READ;
        sqe.fd = file.fd_;
        sqe.addr = reinterpret_cast<std::uintptr_t>(file.aheadBytes_.data());
        sqe.len = static_cast<unsigned>(file.aheadBytes_.size());
        sqe.off = 0;
        return true;
    };
    // A failed read is left to the file's own read, which tells the failure as it always has;
    // a full buffer may have been cut short and is read again too.
    const auto complete = [](const AttributeFile& file, int result) {
        if (result >= 0 && static_cast<std::size_t>(result) < file.aheadBytes_.size()) file.ahead_ = result;
    };
    for (std::size_t from = 0; from < files.size(); from += ring.capacity()) {
        const std::size_t count = std::min<std::size_t>(ring.capacity(), files.size() - from);
        if (!ring.read(files, from, count, prepare, complete)) return;
    }
}

void ReadAhead::drop(std::span<const AttributeFile* const> files) {
    for (const AttributeFile* file : files)
        if (file != nullptr) file->ahead_ = AttributeFile::kNothingAhead;
}

bool ReadAhead::enabled() {
    Ring& ring = Ring::shared();
    std::lock_guard lock(ring.mutex);
    return ring.enabled && ring.usable();
}

void ReadAhead::setEnabled(bool enabled) {
    Ring& ring = Ring::shared();
    std::lock_guard lock(ring.mutex);
    ring.enabled = enabled;
}

}  // namespace pylonix::sysfs
