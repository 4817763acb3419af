#include "Platform/InterfaceCounters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "Platform/SysfsFiles.h"
#include "Utilities/SameText.h"

namespace pylonix {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Read every tick: plain scans rather than searches for sets of characters.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The whole text as an unsigned decimal count; absent unless it is all digits and fits.
std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

// Hands `row(line, name, bytesIn, bytesOut)` every well-formed line of a proc/net/dev text:
// "  name: rx_bytes rx_packets ... (8 receive fields) tx_bytes ...". The two title lines have
// no ':' before their first '|'. A line that `known(line)` takes (one the caller has read
// before) is not read at all.
template <class Known, class Row>
void forEachRow(std::string_view text, const Known& known, const Row& row) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (known(line)) continue;

        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = trim(line.substr(0, colon));
        if (!usableName(name)) continue;

        const auto fields = line.substr(colon + 1);
        std::optional<std::uint64_t> in, out;
        std::size_t at = 0;
        for (int field = 0; field <= 8; ++field) {
            while (at < fields.size() && isBlank(fields[at])) ++at;
            if (at == fields.size()) break;
            const std::size_t start = at;
            while (at < fields.size() && !isBlank(fields[at])) ++at;
            if (field == 0) in = parseCount(fields.substr(start, at - start));
            if (field == 8) out = parseCount(fields.substr(start, at - start));
        }
        if (!in || !out) continue;
        row(line, name, *in, *out);
    }
}

}  // namespace

InterfaceCounters::InterfaceCounters(const std::filesystem::path& root, const Clock& clock)
    : root_(root), state_(std::make_unique<State>(clock)) {}

InterfaceCounters::~InterfaceCounters() = default;
InterfaceCounters::InterfaceCounters(InterfaceCounters&&) noexcept = default;
InterfaceCounters& InterfaceCounters::operator=(InterfaceCounters&&) noexcept = default;

std::vector<InterfaceCounterRecord> InterfaceCounters::parseDeviceTableForTesting(std::string_view text) {
    std::vector<InterfaceCounterRecord> rows;
    // The kernel pads every row to well over 100 bytes: room for all of them without growing.
    rows.reserve(text.size() / 100 + 1);
    forEachRow(
        text, [](std::string_view) { return false; },
        [&](std::string_view, std::string_view name, std::uint64_t in, std::uint64_t out) {
            rows.push_back({0, std::string(name), in, out});
        });
    return rows;
}

std::int64_t InterfaceCounters::indexOf(std::string_view name) const {
    const auto& known = state_->known;
    const auto found = std::find_if(known.begin(), known.end(), [&](const State::Known& k) { return k.name == name; });
    if (found != known.end()) return found->index;
    const auto index = sysfs::readInteger(root_.path("sys/class/net/").append(name).append("/ifindex"));
    return index && *index >= 1 ? *index : 0;
}

std::vector<InterfaceCounterRecord> InterfaceCounters::read() const {
    std::vector<InterfaceCounterRecord> rows;
    read([&](std::int64_t index, std::string_view name, std::uint64_t in, std::uint64_t out) {
        rows.push_back({index, std::string(name), in, out});
    });
    return rows;
}

const std::vector<InterfaceCounters::State::Row>& InterfaceCounters::readLocked() const {
    State& state = *state_;
    // The last reading's rows, whose lines (in the other buffer) this reading is compared with.
    std::swap(state.rows, state.lastRows);
    auto& rows = state.rows;
    rows.clear();
    state.parsedRows = 0;
    // An index belongs to one interface's life: a name that goes and comes back (a VPN
    // reconnecting) may get another, so the indexes are also forgotten when the interfaces'
    // directory changes (a re-created interface has a new entry there).
    if (state.rediscovery.due()) {
        state.rediscovery.walkStarts();
        state.rediscovery.watch(root_.path("sys/class/net/"));
        state.known.clear();
        state.lastRows.clear();
        state.table = sysfs::AttributeFile(root_.path("proc/net/dev"));
        if (!state.table.isOpen()) state.rediscovery.watch(root_.path("proc/net/"));
    }
    // A table that was not there at the last look is looked for again on the schedule.
    if (!state.table.isOpen()) return rows;
    // Read into the buffer the last reading did not use, which keeps that reading's lines.
    state.current ^= 1;
    std::string& buffer = state.buffers[state.current];
    const auto table = state.table.readInto(buffer);
    if (!table) {
        // A table never found is looked for at the period, not after every failed reading.
        if (state.table.failed()) state.rediscovery.readFailed();
        return rows;
    }
    // The rows are handed on once every name has its index, so that the names this reading
    // lists become the known ones first. A name missing from the table has gone; if it comes
    // back it is looked up anew.
    bool sameNames = true;
    // An idle interface's line is the same from one reading to the next: where the line in a
    // row's place is the last reading's line in that place, byte for byte, it is that row again
    // (the same name, so the same index, and the same counts).
    const auto known = [&](std::string_view line) {
        const std::size_t place = rows.size();
        if (place >= state.lastRows.size()) return false;
        const State::Row& last = state.lastRows[place];
        if (line.size() != last.line.size() || std::memcmp(line.data(), last.line.data(), line.size()) != 0) return false;
        const auto nameAt = static_cast<std::size_t>(last.name.data() - last.line.data());
        rows.push_back({line, line.substr(nameAt, last.name.size()), last.index, last.bytesIn, last.bytesOut});
        return true;
    };
    forEachRow(*table, known,
               [&](std::string_view line, std::string_view name, std::uint64_t in, std::uint64_t out) {
                   // The table keeps its order from one reading to the next: a row is matched by
                   // its place first.
                   const std::size_t place = rows.size();
                   const bool same = place < state.known.size() && sameText(state.known[place].name, name);
                   sameNames = sameNames && same;
                   ++state.parsedRows;
                   rows.push_back({line, name, same ? state.known[place].index : indexOf(name), in, out});
               });
    if (!sameNames || rows.size() != state.known.size()) {
        state.known.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) state.known[i] = {std::string(rows[i].name), rows[i].index};
    }
    return rows;
}

std::size_t InterfaceCounters::parsedRowsForTesting() const {
    std::lock_guard lock(state_->mutex);
    return state_->parsedRows;
}

}  // namespace pylonix
