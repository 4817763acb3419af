#include "Utilities/JsonCoding.h"

namespace pylonix::json {

std::string repairUtf8(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        std::size_t valid = 0;
        if (len > 0 && i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
            valid = 2;
            while (valid < len && i + valid < n && (s[i + valid] & 0xC0) == 0x80) ++valid;
        }
        if (len > 0 && valid == len) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            // Skip the maximal invalid prefix as one replacement character.
            out.append(replacement);
            i += valid > 0 ? valid : 1;
        }
    }
    return out;
}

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

Json parse(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
}

}  // namespace pylonix::json
