#include "Utilities/JsonCoding.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pylonix::json {

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace detail {
void typeError(std::string_view key, std::string_view expected) {
    throw DecodeError("value for key \"" + std::string(key) + "\" is not " + std::string(expected));
}
}  // namespace detail

namespace {
// The serialiser would write a non-finite number as null; a value put in
// without encodeValue must still fail the whole encoding instead.
void requireFinite(const Json& value) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>())) throw EncodeError("a number that is not finite cannot be encoded");
    } else if (value.is_structured()) {
        for (const auto& element : value) requireFinite(element);
    }
}
}  // namespace

std::string dump(const Json& value, int indent) {
    requireFinite(value);
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

void appendIndented(std::string& out, std::string_view compact, int depth) {
    // A line break and its indentation in one copy (deeper values, which
    // nothing here writes, by a fill).
    static constexpr std::size_t indentKept = 64;
    static constexpr auto lineBreak = [] {
        std::array<char, 1 + 2 * indentKept> text{};
        text.fill(' ');
        text[0] = '\n';
        return text;
    }();
    static constexpr auto structural = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : std::string_view("\"{}[],:")) table[c] = true;
        return table;
    }();
    // Written through a pointer into `out`, grown ahead of need: appended a
    // piece at a time, the string's own checks cost more than the copying
    // (a list of a year of sessions re-indents 7 MB).
    std::size_t at = out.size();
    const auto room = [&](std::size_t bytes) {
        if (out.size() - at < bytes) out.resize(at + bytes + 2 * compact.size());
        return out.data() + at;
    };
    const auto put = [&](const char* bytes, std::size_t count) {
        std::memcpy(room(count), bytes, count);
        at += count;
    };
    const auto newLine = [&] {
        // Text that closes more than it opened (not a dump) stays at the left.
        const std::size_t width = depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0;
        char* const line = room(1 + width);
        if (width < lineBreak.size()) {
            std::memcpy(line, lineBreak.data(), 1 + width);
        } else {
            line[0] = '\n';
            std::memset(line + 1, ' ', width);
        }
        at += 1 + width;
    };
    const std::size_t size = compact.size();
    const char* const text = compact.data();
    std::size_t i = 0;
    while (i < size) {
        // Numbers and literals are copied a run at a time, strings whole.
        std::size_t run = i;
        while (run < size && !structural[static_cast<unsigned char>(text[run])]) ++run;
        put(text + i, run - i);
        if (run == size) break;
        const char c = text[run];
        i = run + 1;
        switch (c) {
            case '"': {  // to the closing quote, one not escaped by an odd run of backslashes
                std::size_t end = i;
                for (;; ++end) {
                    end = compact.find('"', end);
                    if (end == std::string_view::npos) end = size;
                    std::size_t backslashes = 0;
                    while (end > i + backslashes && text[end - 1 - backslashes] == '\\') ++backslashes;
                    if (end == size || backslashes % 2 == 0) break;
                }
                put(text + run, std::min(end + 1, size) - run);
                i = end + 1;
                break;
            }
            case '{':
            case '[':
                if (i < size && (text[i] == '}' || text[i] == ']')) {
                    put(text + run, 2);  // empty: "{}" and "[]" as they are
                    ++i;
                } else {
                    put(&c, 1);
                    ++depth;
                    newLine();
                }
                break;
            case '}':
            case ']':
                --depth;
                newLine();
                put(&c, 1);
                break;
            case ',':
                put(&c, 1);
                newLine();
                break;
            default: put(": ", 2); break;  // ':'
        }
    }
    out.resize(at);
}

namespace detail {

void writeText(std::string& out, std::string_view text) {
    // Plain ASCII (nearly every name and key) needs no UTF-8 check.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && !isValidUtf8(text)) return writeText(out, repairUtf8(text));
    // The serialiser's escapes (ensure_ascii off): the short forms, other
    // control bytes as \u00xx in lower case, everything else as is.
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

void writeFinite(std::string& out, double value) {
    if (!std::isfinite(value)) throw EncodeError("a number that is not finite cannot be encoded");
    // A whole number below 1e15 is written by the serialiser as its integer
    // digits and ".0" (also "-0.0"); most stored figures are, and integer
    // formatting is several times cheaper than the shortest-digits search.
    if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
        if (std::signbit(value)) out += '-';
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(std::fabs(value))).ptr);
        out += ".0";
        return;
    }
    // Otherwise the serialiser's own shortest form, so both paths write the
    // same digits.
    char digits[64];
    out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
}

}  // namespace detail

Json parse(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
}

}  // namespace pylonix::json
