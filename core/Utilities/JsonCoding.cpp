#include "Utilities/JsonCoding.h"

#include <algorithm>
#include <cstdint>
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
