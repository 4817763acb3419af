#include "Platform/InterfaceCounters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "Platform/ByteWords.h"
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

// Past the blanks from `at`. The kernel pads its columns with runs of spaces, which are passed
// eight bytes at a time rather than byte by byte.
const char* skipBlanks(const char* at, const char* end) {
    while (end - at >= 8) {
        // A byte that is not a space stops the run.
        if (const std::uint64_t other = sysfs::words::load(at) ^ sysfs::words::repeated(' '); other != 0) {
            at += sysfs::words::firstSet(other);
            break;
        }
        at += 8;
    }
    while (at < end && isBlank(*at)) ++at;
    return at;
}

// The high bit of every blank byte of `word`. Tab and carriage return are the two bytes that
// or 4 makes 0x0D.
std::uint64_t blanksOf(std::uint64_t word) {
    using namespace sysfs::words;
    return bytesEqual(word, ' ') | bytesEqual(word | repeated('\x04'), '\r');
}

// Past the field at `at`, to the next blank (or `end`). Byte counts run to a dozen digits: eight
// bytes at a time.
const char* fieldEnd(const char* at, const char* end) {
    for (; end - at >= 8; at += 8)
        if (const std::uint64_t blanks = blanksOf(sysfs::words::load(at)); blanks != 0)
            return at + sysfs::words::firstSet(blanks);
    while (at < end && !isBlank(*at)) ++at;
    return at;
}

// The start of the `count`th field after `at`, a place that is not in a field (or `end` when
// there are fewer). A field starts where a byte that is not blank follows a blank: the starts
// are counted eight bytes at a time, so the padding between fields costs no step of its own.
const char* skipFields(const char* at, const char* end, int count) {
    using namespace sysfs::words;
    std::uint64_t blankBefore = 0;  // the high bit when the byte before the word is blank
    for (; end - at >= 8; at += 8) {
        const std::uint64_t blanks = blanksOf(load(at));
        for (std::uint64_t starts = ~blanks & repeated('\x80') & ((blanks << 8) | blankBefore); starts != 0;
             starts &= starts - 1) {
            if (--count == 0) return at + firstSet(starts);
        }
        blankBefore = blanks >> 56;
    }
    for (bool blank = blankBefore != 0; at < end; ++at) {
        if (!isBlank(*at) && blank && --count == 0) return at;
        blank = isBlank(*at);
    }
    return end;
}

// The whole text [at, end) as an unsigned decimal count; absent unless it is all digits and fits.
// Up to 16 bytes from `at` are read when `readable` lies that far on.
std::optional<std::uint64_t> parseCount(const char* at, const char* end, const char* readable) {
    if (at == end) return std::nullopt;
    // The word read lets whitespace follow the digits, as in an attribute file; a field ends in
    // a digit or is no number.
    if (readable - at >= 16 && static_cast<unsigned>(static_cast<unsigned char>(end[-1])) - unsigned{'0'} <= 9) {
        if (const auto value = sysfs::parsePlainDigits(at, static_cast<std::size_t>(end - at)))
            return static_cast<std::uint64_t>(*value);
    }
    // Up to 19 digits never overflow; more are rare (leading zeros) and checked by from_chars.
    if (end - at > 19) {
        std::uint64_t value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next != end) return std::nullopt;
        return value;
    }
    std::uint64_t value = 0;
    for (; at < end; ++at) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*at)) - unsigned{'0'};
        if (digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A count field at `at` (past its blanks) and where it ends. The digits are read eight bytes at a
// time, and where they end is the field's end when a blank (or the line's end) follows: the field
// is not looked at twice. `readable` as for parseCount().
struct CountField {
    std::optional<std::uint64_t> value;
    const char* end;
};
CountField countField(const char* at, const char* end, const char* readable) {
    if (readable - at >= 16) {
        const auto digits = sysfs::leadingDigitsOf(at, static_cast<std::size_t>(end - at));
        if (const char* const after = at + digits.count; digits.count > 0 && (after == end || isBlank(*after)))
            return {digits.value, after};
    }
    const char* const fieldStop = fieldEnd(at, end);
    return {parseCount(at, fieldStop, readable), fieldStop};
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
// no ':' before their first '|'. Only the two byte counts are read: the fields between them are
// passed over, and the rest of the line is not looked at. A line that `known(line)` takes (one
// the caller has read before) is not read at all. `readable` bytes after the text may be read
// (and are not used).
template <class Known, class Row>
void forEachRow(std::string_view text, std::size_t readable, const Known& known, const Row& row) {
    const char* at = text.data();
    const char* const end = at + text.size();
    const char* const readableEnd = end + readable;
    while (at < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (lineEnd == nullptr) lineEnd = end;
        const char* const line = at;
        at = lineEnd == end ? end : lineEnd + 1;
        const std::string_view whole(line, static_cast<std::size_t>(lineEnd - line));
        if (known(whole)) continue;

        const char* const colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(lineEnd - line)));
        if (colon == nullptr) continue;
        const auto name = trim(std::string_view(line, static_cast<std::size_t>(colon - line)));
        if (!usableName(name)) continue;

        const char* const inStart = skipBlanks(colon + 1, lineEnd);
        const auto in = countField(inStart, lineEnd, readableEnd);
        const char* const outStart = skipFields(in.end, lineEnd, 8);
        if (inStart == lineEnd || outStart == lineEnd) continue;
        const auto out = countField(outStart, lineEnd, readableEnd);
        if (!in.value || !out.value) continue;
        row(whole, name, *in.value, *out.value);
    }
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
    forEachRow(
        text, 0, [](std::string_view) { return false; },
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
    // The buffer past the table is read in words, never used.
    forEachRow(*table, buffer.size() - table->size(), known,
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

std::size_t InterfaceCounters::parsedRows() const {
    std::lock_guard lock(state_->mutex);
    return state_->parsedRows;
}

}  // namespace pylonix
