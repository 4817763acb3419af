#include "Platform/InterfaceCounters.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "Platform/SysfsFiles.h"

namespace pylonix {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Read every tick: plain scans rather than searches for sets of characters.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

template <class T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A name that is safe to use as one path component (the kernel allows no '/' or ':' in it) and
// that is one word.
bool usableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\0' || c == '|' || c == ' ' || c == '\t'; });
}

}  // namespace

InterfaceCounters::InterfaceCounters(const std::filesystem::path& root, const Clock& clock)
    : root_(root), state_(std::make_unique<State>(clock)) {}

InterfaceCounters::~InterfaceCounters() = default;
InterfaceCounters::InterfaceCounters(InterfaceCounters&&) noexcept = default;
InterfaceCounters& InterfaceCounters::operator=(InterfaceCounters&&) noexcept = default;

std::vector<InterfaceCounterRecord> InterfaceCounters::parseDeviceTable(std::string_view text) {
    std::vector<InterfaceCounterRecord> rows;
    // The kernel pads every row to well over 100 bytes: room for all of them without growing.
    rows.reserve(text.size() / 100 + 1);
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        // "  name: rx_bytes rx_packets ... (8 receive fields) tx_bytes ..."; the
        // two title lines have no ':' before their first '|'.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto name = trim(line.substr(0, colon));
        if (!usableName(name)) continue;

        auto fields = line.substr(colon + 1);
        std::optional<std::uint64_t> in, out;
        std::size_t at = 0;
        for (int field = 0; field <= 8; ++field) {
            while (at < fields.size() && isBlank(fields[at])) ++at;
            if (at == fields.size()) break;
            const std::size_t start = at;
            while (at < fields.size() && !isBlank(fields[at])) ++at;
            const auto token = fields.substr(start, at - start);
            if (field == 0) in = parseNumber<std::uint64_t>(token);
            if (field == 8) out = parseNumber<std::uint64_t>(token);
        }
        if (!in || !out) continue;
        rows.push_back({0, std::string(name), *in, *out});
    }
    return rows;
}

std::int64_t InterfaceCounters::indexOf(const std::string& name) const {
    auto [entry, added] = state_->indexes.try_emplace(name);
    entry->second.generation = state_->generation;
    if (added) {
        const auto index = sysfs::readInteger(root_.path("sys/class/net/") + name + "/ifindex");
        entry->second.value = index && *index >= 1 ? *index : 0;
    }
    return entry->second.value;
}

std::vector<InterfaceCounterRecord> InterfaceCounters::read() const {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    // An index belongs to one interface's life: a name that goes and comes back (a VPN
    // reconnecting) may get another, so the indexes are also forgotten when the interfaces'
    // directory changes (a re-created interface has a new entry there).
    if (state.rediscovery.due()) {
        state.rediscovery.walkStarts();
        state.rediscovery.watch(root_.path("sys/class/net/"));
        state.indexes.clear();
        state.table = sysfs::AttributeFile(root_.path("proc/net/dev"));
        if (!state.table.isOpen()) state.rediscovery.watch(root_.path("proc/net/"));
    }
    // A table that was not there at the last look is looked for again on the schedule.
    if (!state.table.isOpen()) return {};
    const auto table = state.table.readInto(state.buffer);
    if (!table) {
        // A table never found is looked for at the period, not after every failed reading.
        if (state.table.failed()) state.rediscovery.readFailed();
        return {};
    }
    auto rows = parseDeviceTable(*table);
    ++state.generation;
    for (auto& row : rows) row.index = indexOf(row.name);
    std::erase_if(rows, [](const InterfaceCounterRecord& row) { return row.index < 1; });
    // A name missing from the table has gone; if it comes back it is looked up anew.
    std::erase_if(state.indexes, [&](const auto& entry) { return entry.second.generation != state.generation; });
    return rows;
}

}  // namespace pylonix
