/*
 * Derives totals and filtered lists from a network snapshot: byte totals and rates over the
 * non-loopback interfaces, the interfaces with bytes counted, and the processes with traffic
 * ordered by rate. Byte sums stop at the uint64 maximum instead of wrapping.
 */
#include "Models/NetworkModels.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace pylonix {

namespace {
// When b exceeds the room above a, the result pins to the maximum; max−1 plus 5 gives max.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Calls f on each interface that is not a loopback, in the snapshot's order.
template <class F>
void forCounted(const std::vector<NetworkInterfaceStats>& interfaces, F&& f) {
    for (const auto& i : interfaces)
        if (!i.isLoopback()) f(i);
}
}  // namespace

std::uint64_t NetworkProcessInfo::totalBytes() const { return saturatingAdd(bytesIn, bytesOut); }

double NetworkSnapshot::totalBytesInPerSec() const {
    double sum = 0;
    forCounted(interfaces, [&](const auto& i) { sum += i.bytesInPerSec; });
    return sum;
}

double NetworkSnapshot::totalBytesOutPerSec() const {
    double sum = 0;
    forCounted(interfaces, [&](const auto& i) { sum += i.bytesOutPerSec; });
    return sum;
}

std::uint64_t NetworkSnapshot::totalBytesIn() const {
    std::uint64_t sum = 0;
    forCounted(interfaces, [&](const auto& i) { sum = saturatingAdd(sum, i.bytesIn); });
    return sum;
}

std::uint64_t NetworkSnapshot::totalBytesOut() const {
    std::uint64_t sum = 0;
    forCounted(interfaces, [&](const auto& i) { sum = saturatingAdd(sum, i.bytesOut); });
    return sum;
}

std::vector<NetworkInterfaceStats> NetworkSnapshot::activeInterfaces() const {
    std::vector<NetworkInterfaceStats> out;
    // Activity here rests on cumulative bytes, not rates, so an interface idle now but with past
    // traffic is kept.
    std::copy_if(interfaces.begin(), interfaces.end(), std::back_inserter(out), isActiveInterface);
    return out;
}

bool NetworkSnapshot::hasActiveInterfaces() const {
    return std::any_of(interfaces.begin(), interfaces.end(), isActiveInterface);
}

std::vector<NetworkProcessInfo> NetworkSnapshot::activeProcesses() const {
    std::vector<NetworkProcessInfo> out;
    // A process counts only with a positive combined rate, unlike an interface.
    for (const auto& p : processes)
        if (p.bytesInPerSec + p.bytesOutPerSec > 0) out.push_back(p);
    return out;
}

std::vector<NetworkProcessInfo> NetworkSnapshot::topProcesses() const {
    auto out = activeProcesses();
    // Highest combined rate first; stable_sort keeps the snapshot's order among equal rates.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.totalBytesPerSec() > b.totalBytesPerSec(); });
    return out;
}

}  // namespace pylonix
