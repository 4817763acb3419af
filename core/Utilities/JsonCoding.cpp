#include "Utilities/JsonCoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "Utilities/Utf8.h"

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

namespace {

// What a checked re-indent keeps of the text's grammar: the containers open
// and what may come next.
class Grammar {
public:
    enum Next : unsigned char { value, valueOrClose, key, keyOrClose, colon, commaOrClose, end };

    // A value or key may start here (a string is a key where one is due).
    bool valueDue() const { return next_ == value || next_ == valueOrClose; }
    bool keyDue() const { return next_ == key || next_ == keyOrClose; }
    std::size_t level() const { return open_.size(); }
    bool open(char c) {
        if (!valueDue()) return false;
        open_.push_back(c);
        next_ = c == '{' ? keyOrClose : valueOrClose;
        return true;
    }
    bool close(char c) {
        if (open_.empty() || open_.back() != (c == '}' ? '{' : '[')) return false;
        if (next_ != commaOrClose && next_ != (c == '}' ? keyOrClose : valueOrClose)) return false;
        open_.pop_back();
        valueEnded();
        return true;
    }
    bool comma() {
        if (next_ != commaOrClose) return false;
        next_ = open_.back() == '{' ? key : value;
        return true;
    }
    bool colonSeen() {
        if (next_ != colon) return false;
        next_ = value;
        return true;
    }
    void keyEnded() { next_ = colon; }
    void valueEnded() { next_ = open_.empty() ? end : commaOrClose; }
    bool ended() const { return next_ == end; }

private:
    std::string open_;  // '{' or '[' a level
    Next next_ = value;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// JSON's number grammar as a table, walked as the number is copied: the
// state after each byte, from the state before and the byte's class.
enum NumberClass : unsigned char { zeroDigit, otherDigit, minus, plus, point, exponent, otherPlain, notPlain };
enum NumberState : unsigned char { start, signed_, leadingZero, integer, fractionDue, fraction, exponentDue, exponentSigned, exponentDigits, notNumber };

constexpr auto numberClasses = [] {
    std::array<NumberClass, 256> classes{};
    classes.fill(otherPlain);
    for (const char c : std::string_view("\"{}[],:")) classes[static_cast<unsigned char>(c)] = notPlain;
    classes['0'] = zeroDigit;
    for (char c = '1'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = otherDigit;
    classes['-'] = minus;
    classes['+'] = plus;
    classes['.'] = point;
    classes['e'] = classes['E'] = exponent;
    return classes;
}();

constexpr auto numberSteps = [] {
    std::array<std::array<NumberState, notPlain>, notNumber + 1> steps{};
    for (auto& row : steps) row.fill(notNumber);
    const auto digits = [&](NumberState from, NumberState to) { steps[from][zeroDigit] = steps[from][otherDigit] = to; };
    steps[start][zeroDigit] = steps[signed_][zeroDigit] = leadingZero;
    steps[start][otherDigit] = steps[signed_][otherDigit] = integer;
    steps[start][minus] = signed_;
    digits(integer, integer);
    steps[leadingZero][point] = steps[integer][point] = fractionDue;
    digits(fractionDue, fraction);
    digits(fraction, fraction);
    steps[leadingZero][exponent] = steps[integer][exponent] = steps[fraction][exponent] = exponentDue;
    steps[exponentDue][plus] = steps[exponentDue][minus] = exponentSigned;
    digits(exponentDue, exponentDigits);
    digits(exponentSigned, exponentDigits);
    digits(exponentDigits, exponentDigits);
    return steps;
}();

bool numberEnds(NumberState state) {
    return state == leadingZero || state == integer || state == fraction || state == exponentDigits;
}

// The code unit of the four hex digits at `at`, or -1.
int hexUnit(const char* at, const char* end) {
    if (end - at < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = at[i];
        const int digit = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Sixteen bytes as one value, compared all at once (GCC's and clang's
// vector extension: one instruction a comparison where the machine has
// vectors, without code of its own for each machine).
using Bytes16 = signed char __attribute__((vector_size(16)));

// Where the first of the sixteen bytes at `at` is that a string's scan must
// look at (a quote, a backslash, a control byte or not ASCII), or 16.
std::size_t firstStringStop(const char* at) {
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    // Signed, a byte not ASCII is below zero, so below 0x20 as a control byte is.
    const Bytes16 stops = (bytes == '"') | (bytes == '\\') | (bytes < 0x20);
    std::uint64_t halves[2];
    std::memcpy(halves, &stops, sizeof halves);
    if constexpr (std::endian::native == std::endian::little) {
        if (halves[0]) return static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
        if (halves[1]) return 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
        return 16;
    } else {
        return (halves[0] | halves[1]) ? 0 : 16;  // the bytes looked at one by one
    }
}

bool stringStop(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80;
}

// The closing quote of the well-formed string opening at `in` (escapes
// known, surrogates paired, no control byte, UTF-8), or null.
const char* checkedStringEnd(const char* in, const char* end) {
    // Most strings (keys) end within their first sixteen bytes with nothing to look at on the way.
    if (end - in > 16) {
        const char* const first = in + 1 + firstStringStop(in + 1);
        if (first < in + 17 && *first == '"') return first;
    }
    bool ascii = true;
    const char* at = in + 1;
    for (; at < end; ++at) {
        // Sixteen plain bytes at a time up to the next one to look at: a
        // year's list checks 7 MB of strings, and a byte at a time added a
        // third to the instructions of `list --json`.
        while (end - at >= 16) {
            const std::size_t plain = firstStringStop(at);
            at += plain;
            if (plain < 16) break;
        }
        while (at < end && !stringStop(*at)) ++at;
        if (at == end) break;
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"') break;
        if (byte < 0x20) return nullptr;
        if (byte >= 0x80) {
            ascii = false;
            continue;
        }
        if (++at == end) return nullptr;
        switch (*at) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
            case 'u': {
                const int unit = hexUnit(at + 1, end);
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return nullptr;
                at += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {  // a high surrogate, its low one next
                    if (end - at < 3 || at[1] != '\\' || at[2] != 'u') return nullptr;
                    const int low = hexUnit(at + 3, end);
                    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
                    at += 6;
                }
                break;
            }
            default: return nullptr;
        }
    }
    if (at == end) return nullptr;
    if (!ascii && !isValidUtf8(std::string_view(in + 1, static_cast<std::size_t>(at - in - 1)))) return nullptr;
    return at;
}

// appendIndented() and, `checked`, appendIndentedObject(): one pass that
// copies the text with line breaks and indentation, and (checked) follows
// its grammar as it goes.
template <bool checked>
bool reindent(std::string& out, std::string_view compact, int depth, std::span<TopMember> members) {
    enum Kind : unsigned char { plain, quote, open, close, comma, colon };
    static constexpr auto kinds = [] {
        std::array<Kind, 256> table{};
        table['"'] = quote;
        table['{'] = table['['] = open;
        table['}'] = table[']'] = close;
        table[','] = comma;
        table[':'] = colon;
        return table;
    }();
    // A line break and its indentation as one fixed copy: a list of a year
    // of sessions re-indents 7 MB, about a line every 25 bytes.
    static constexpr std::size_t breakCopy = 32;
    static constexpr auto lineBreak = [] {
        std::array<char, breakCopy> text{};
        text.fill(' ');
        text[0] = '\n';
        return text;
    }();
    const std::size_t before = out.size();
    const char* in = compact.data();
    const char* const end = in + compact.size();
    // Written through a pointer, with room kept ahead for the rest of the
    // text and a line break (`slack`), so that copying the text's own bytes
    // needs no check; only the white space added is checked, a line at a
    // time. Grown in large steps, as what is added is about half the text.
    static constexpr std::size_t slack = 2 * breakCopy;
    char* p = nullptr;
    char* limit = nullptr;
    const auto makeRoom = [&](std::size_t extra) {
        const std::size_t used = p ? static_cast<std::size_t>(p - out.data()) : out.size();
        const auto rest = static_cast<std::size_t>(end - in);
        out.resize(used + rest + rest / 2 + extra + slack);
        p = out.data() + used;
        limit = out.data() + out.size();
    };
    const auto roomFor = [&](std::size_t added) {
        if (static_cast<std::size_t>(limit - p) < static_cast<std::size_t>(end - in) + added + slack) makeRoom(added);
    };
    makeRoom(0);
    const auto newLine = [&] {
        // Text that closes more than it opened (not a dump) stays at the left.
        const std::size_t width = depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0;
        roomFor(1 + width);
        if (width < breakCopy) {
            std::memcpy(p, lineBreak.data(), breakCopy);  // the room holds it; the rest is overwritten
        } else {
            p[0] = '\n';
            std::memset(p + 1, ' ', width);
        }
        p += 1 + width;
    };
    // Checked: the grammar, and the top level's key and where its value began.
    [[maybe_unused]] Grammar grammar;
    [[maybe_unused]] std::string_view topKey;
    [[maybe_unused]] const char* topValue = nullptr;
    [[maybe_unused]] const auto refuse = [&] {
        out.resize(before);
        return false;
    };
    // Checked: a value that ended at the top level is handed to the member asking for its key.
    [[maybe_unused]] const auto valueEnded = [&] {
        if constexpr (checked) {
            grammar.valueEnded();
            if (grammar.level() == 1 && topValue) {
                for (TopMember& member : members)
                    if (member.key == topKey && !member.value.data())
                        member.value = std::string_view(topValue, static_cast<std::size_t>(in - topValue));
                topValue = nullptr;
            }
        }
    };
    if constexpr (checked) {
        for (TopMember& member : members) member.value = {};
        if (in == end || *in != '{') return refuse();
    }
    while (in < end) {
        const char c = *in;
        switch (kinds[static_cast<unsigned char>(c)]) {
            case plain: {  // numbers and literals
                if constexpr (checked) {
                    if (!grammar.valueDue()) return refuse();
                    const char* const from = in;
                    if (c == 't' || c == 'f' || c == 'n') {
                        while (in < end && kinds[static_cast<unsigned char>(*in)] == plain) ++in;
                        const std::string_view word(from, static_cast<std::size_t>(in - from));
                        if (word != "true" && word != "false" && word != "null") return refuse();
                    } else {
                        NumberState state = start;
                        for (NumberClass next; in < end && (next = numberClasses[static_cast<unsigned char>(*in)]) != notPlain; ++in)
                            state = numberSteps[state][next];
                        if (!numberEnds(state)) return refuse();
                    }
                    std::memcpy(p, from, static_cast<std::size_t>(in - from));
                    p += in - from;
                    valueEnded();
                } else {
                    do *p++ = *in++;
                    while (in < end && kinds[static_cast<unsigned char>(*in)] == plain);
                }
                break;
            }
            case quote: {  // to the closing quote, one not escaped by an odd run of backslashes
                const char* close = in + 1;
                if constexpr (checked) {
                    close = checkedStringEnd(in, end);
                    if (!close) return refuse();
                } else {
                    for (;; ++close) {
                        close = static_cast<const char*>(std::memchr(close, '"', static_cast<std::size_t>(end - close)));
                        if (!close) {
                            close = end - 1;
                            break;
                        }
                        const char* escape = close;
                        while (escape > in + 1 && escape[-1] == '\\') --escape;
                        if ((close - escape) % 2 == 0) break;
                    }
                }
                const auto length = static_cast<std::size_t>(close + 1 - in);
                std::memcpy(p, in, length);
                p += length;
                if constexpr (checked) {
                    if (grammar.keyDue()) {
                        if (grammar.level() == 1) topKey = std::string_view(in + 1, length - 2);
                        grammar.keyEnded();
                        in = close + 1;
                        break;
                    }
                    if (!grammar.valueDue()) return refuse();
                }
                in = close + 1;
                valueEnded();
                break;
            }
            case open:
                if constexpr (checked) {
                    if (!grammar.open(c)) return refuse();
                }
                if (in + 1 < end && (in[1] == '}' || in[1] == ']')) {  // empty: "{}" and "[]" as they are
                    if constexpr (checked) {
                        if (!grammar.close(in[1])) return refuse();
                    }
                    p[0] = c;
                    p[1] = in[1];
                    p += 2;
                    in += 2;
                    if constexpr (checked) valueEnded();
                } else {
                    *p++ = c;
                    ++in;
                    ++depth;
                    newLine();
                }
                break;
            case close:
                if constexpr (checked) {
                    if (!grammar.close(c)) return refuse();
                }
                ++in;
                --depth;
                newLine();
                *p++ = c;
                if constexpr (checked) valueEnded();
                break;
            case comma:
                if constexpr (checked) {
                    if (!grammar.comma()) return refuse();
                }
                *p++ = c;
                ++in;
                newLine();
                break;
            case colon:
                if constexpr (checked) {
                    if (!grammar.colonSeen()) return refuse();
                    if (grammar.level() == 1) topValue = in + 1;
                }
                ++in;
                roomFor(1);
                p[0] = ':';
                p[1] = ' ';
                p += 2;
                break;
        }
    }
    if constexpr (checked) {
        if (!grammar.ended()) return refuse();
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return true;
}

}  // namespace

void appendIndented(std::string& out, std::string_view compact, int depth) {
    reindent<false>(out, compact, depth, {});
}

bool appendIndentedObject(std::string& out, std::string_view text, int depth, std::span<TopMember> members) {
    return reindent<true>(out, text, depth, members);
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
