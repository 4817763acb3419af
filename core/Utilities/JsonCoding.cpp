#include "Utilities/JsonCoding.h"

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

Json parse(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        throw DecodeError(error.what());
    }
}

}  // namespace pylonix::json
