#pragma once
// A read-only JSON view backed by simdjson, for the records read in bulk
// (stored sample blobs): the same decoding rules as JsonCoding.h, several
// times faster than building a DOM. Records opt in by making fromJson a
// template over the value type.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "Utilities/JsonCoding.h"

namespace pylonix::json {

class FastValue {
public:
    explicit FastValue(simdjson::dom::element element) : element_(element) {}

    bool is_null() const { return type() == Type::NULL_VALUE; }
    bool is_object() const { return type() == Type::OBJECT; }
    bool is_array() const { return type() == Type::ARRAY; }
    bool is_boolean() const { return type() == Type::BOOL; }
    bool is_string() const { return type() == Type::STRING; }
    bool is_number() const { return is_number_integer() || is_number_float(); }
    bool is_number_integer() const { return type() == Type::INT64 || type() == Type::UINT64; }
    bool is_number_float() const { return type() == Type::DOUBLE; }
    // Like nlohmann: any integer that is not negative.
    bool is_number_unsigned() const {
        return type() == Type::UINT64 || (type() == Type::INT64 && element_.get_int64().value_unsafe() >= 0);
    }

    // Only after the matching type test.
    template <class T>
    T get() const {
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            if (type() == Type::INT64) return static_cast<std::uint64_t>(element_.get_int64().value_unsafe());
        }
        return element_.get<T>().value_unsafe();
    }

    // Arrays.
    std::size_t size() const { return array().size(); }

    class Iterator {
    public:
        explicit Iterator(simdjson::dom::array::iterator it) : it_(it) {}
        FastValue operator*() const { return FastValue(*it_); }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return it_ != other.it_; }

    private:
        simdjson::dom::array::iterator it_;
    };
    Iterator begin() const { return Iterator(array().begin()); }
    Iterator end() const { return Iterator(array().end()); }

    // The member under `key`, absent when missing or null.
    friend std::optional<FastValue> member(const FastValue& object, std::string_view key) {
        // A linear scan like simdjson's own at_key, but testing length and
        // first byte before the full compare: most keys differ there.
        for (auto field : object.object()) {
            const std::string_view name = field.key;
            if (name.size() != key.size() || (!key.empty() && name[0] != key[0]) || name != key) continue;
            FastValue value(field.value);
            if (value.is_null()) return std::nullopt;
            return value;
        }
        return std::nullopt;
    }
    friend std::string_view textOf(const FastValue& value) { return value.element_.get_string().value_unsafe(); }
    // Calls visit(key, value) for each member, in the order written (null
    // ones included).
    template <class Visit>
    friend void forEachField(const FastValue& object, Visit&& visit) {
        for (auto field : object.object()) visit(std::string_view(field.key), FastValue(field.value));
    }

private:
    using Type = simdjson::dom::element_type;
    Type type() const { return element_.type(); }
    // Only after the matching type test; an empty view otherwise.
    simdjson::dom::array array() const {
        simdjson::dom::array out;
        if (element_.get(out) != simdjson::SUCCESS) return {};
        return out;
    }
    simdjson::dom::object object() const {
        simdjson::dom::object out;
        if (element_.get(out) != simdjson::SUCCESS) return {};
        return out;
    }

    simdjson::dom::element element_;
};

// The root of `text`, valid until the next parse on this thread; throws
// DecodeError for malformed text.
FastValue parseFast(std::string_view text);

// Parses `text` with this thread's parser and decodes it as T; throws
// DecodeError for malformed text or a record that does not decode.
template <class T>
T decodeFast(std::string_view text, const Options& options = {}) {
    return decodeValue<T>(parseFast(text), "value", options);
}

}  // namespace pylonix::json

// Instantiates a record's template fromJson for both value types.
#define PYLONIX_JSON_DECODERS(Record)                                    \
    template Record Record::fromJson(const ::pylonix::json::Json&); \
    template Record Record::fromJson(const ::pylonix::json::FastValue&);

// Defines a record's toJson() and its fromJson template by its member list,
// the latter for both value types.
#define PYLONIX_JSON_FAST_RECORD(Record)                                                            \
    ::pylonix::json::Json Record::toJson() const { return ::pylonix::json::objectOf(*this); }      \
    template <class Value>                                                                          \
    Record Record::fromJson(const Value& object) {                                                  \
        return ::pylonix::json::recordOf<Record>(object);                                           \
    }                                                                                               \
    PYLONIX_JSON_DECODERS(Record)
