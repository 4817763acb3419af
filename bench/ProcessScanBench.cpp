// One full process scan of this machine's /proc, as the activity sampler
// takes it twice per call; and, to show where a scan's time goes, each of the
// files it reads on its own and the listing of /proc.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/ProcessTable.h"
#include "Services/ProcessActivityService.h"

namespace {

void countPerProcess(benchmark::State& state, std::size_t processes) {
    state.counters["processes"] = static_cast<double>(processes);
    // CPU time divided by the processes read: seconds per process.
    state.counters["cpu_per_process"] = benchmark::Counter(static_cast<double>(processes) * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `scan` (which returns one row per process) and reports the figures per process.
template <class Scan>
void measureScans(benchmark::State& state, Scan scan) {
    std::size_t scanned = 0;
    for (auto _ : state) {
        auto rows = scan();
        scanned = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    countPerProcess(state, scanned);
}

void BM_ProcessTableScan(benchmark::State& state) {
    const pylonix::ProcessTable table;
    measureScans(state, [&] { return table.scan(); });
}
BENCHMARK(BM_ProcessTableScan)->Unit(benchmark::kMicrosecond);

void BM_ProcessActivitySamples(benchmark::State& state) {
    const pylonix::ProcessActivityService service;
    measureScans(state, [&] { return service.processSamples(); });
}
BENCHMARK(BM_ProcessActivitySamples)->Unit(benchmark::kMicrosecond);

// One kept file per process re-read with pread, nothing parsed: what the kernel charges for
// that file (argument: 0 stat, 1 status, 2 io). The read size makes no difference: the kernel
// formats the whole file whatever is asked for.
void BM_ProcFileRead(benchmark::State& state) {
    static constexpr std::array<const char*, 3> names{"stat", "status", "io"};
    std::vector<int> fds;
    for (auto pid : pylonix::ProcessTable().processIDs()) {
        const std::string path = "/proc/" + std::to_string(pid) + "/" + names[static_cast<std::size_t>(state.range(0))];
        if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) fds.push_back(fd);
    }
    std::vector<char> buffer(4096);
    std::size_t readable = 0;
    for (auto _ : state) {
        readable = 0;
        for (int fd : fds) readable += ::pread(fd, buffer.data(), buffer.size(), 0) > 0;
    }
    for (int fd : fds) ::close(fd);
    state.SetLabel(names[static_cast<std::size_t>(state.range(0))]);
    countPerProcess(state, readable);
}
BENCHMARK(BM_ProcFileRead)->DenseRange(0, 2);

// The listing of /proc alone, per process listed.
void BM_ProcListing(benchmark::State& state) {
    const pylonix::ProcessTable table;
    std::size_t listed = 0;
    for (auto _ : state) listed = table.processIDs().size();
    countPerProcess(state, listed);
}
BENCHMARK(BM_ProcListing);

// The cheapest system call, for the entry and exit every read pays.
void BM_BareSystemCall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(::syscall(SYS_getppid));
}
BENCHMARK(BM_BareSystemCall);

}  // namespace
