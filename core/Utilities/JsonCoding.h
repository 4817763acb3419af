#pragma once
// The JSON coding of records, each driven by the record's member table
// (JsonMembers.h): absent optionals are left out, null reads as missing,
// unknown keys are ignored, required keys are enforced, integers are read
// strictly and non-finite doubles fail encoding.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utilities/Date.h"
#include "Utilities/JsonMembers.h"
#include "Utilities/JsonOptions.h"
#include "Utilities/RawEnum.h"
#include "Utilities/Utf8.h"
#include "Utilities/Uuid.h"

namespace pylonix::json {

using Json = nlohmann::json;

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Names where in the value the failure sits, e.g. "(at summary.topNetworkApps[0].peakBytesInPerSec)".
struct EncodeError : std::runtime_error {
    explicit EncodeError(const std::string& reason, const std::string& path = {})
        : std::runtime_error(path.empty() ? reason : reason + " (at " + path + ")"), reason(reason), path(path) {}
    // The same failure seen one member ("key") or element ("[3]") further out.
    EncodeError within(std::string_view step) const {
        const bool joined = path.empty() || path.front() == '[';
        return EncodeError(reason, std::string(step) + (joined ? "" : ".") + path);
    }
    std::string reason;
    std::string path;
};

// JSON text written as it is by write(): a value already encoded by these
// same rules (a stored blob), copied instead of decoded and encoded again.
struct Verbatim {
    std::string_view text;
};

namespace detail {
// The most members a record may list.
inline constexpr std::size_t maxMembersRead = 40;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept HasMembers =
    requires(const T& record) { record.members([](std::string_view, const auto&, const auto&...) {}); };

template <class... Rule>
inline constexpr bool omittedWhenEmpty = (std::is_same_v<Rule, OmittedWhenEmpty> || ...);
// True when the member is left out of the written object.
template <class V, class... Rule>
bool leftOut(const V& value) {
    if constexpr (IsOptional<V>::value) return !value;
    else if constexpr (omittedWhenEmpty<Rule...>) return value == V{};
    else return false;
}
}  // namespace detail

template <class T, class V>
T recordOf(const V& object, const Options& options = {});
template <class T>
Json objectOf(const T& record, const Options& options = {});

// ---- reading -------------------------------------------------------------
//
// Reading is generic over the JSON value type: nlohmann's DOM, or the faster
// read-only view of FastJson.h used for the hot stored blobs. A value type
// offers nlohmann's type tests and get<bool/double/int64/uint64>(), array
// iteration and size(), and the free functions member() and textOf().

// The member under `key`, or nullptr when it is absent or null.
const Json* member(const Json& object, std::string_view key);
inline std::string_view textOf(const Json& value) { return value.get_ref<const std::string&>(); }

template <class T, class V>
T decodeValue(const V& value, std::string_view key, const Options& options = {});

template <class T, class V>
T required(const V& object, std::string_view key) {
    if (!object.is_object()) throw DecodeError("expected an object");
    const auto value = member(object, key);
    if (!value) throw DecodeError("missing key \"" + std::string(key) + "\"");
    return decodeValue<T>(*value, key);
}

template <class T, class V>
std::optional<T> optional(const V& object, std::string_view key) {
    if (!object.is_object()) throw DecodeError("expected an object");
    const auto value = member(object, key);
    if (!value) return std::nullopt;
    return decodeValue<T>(*value, key);
}

// A key with a fallback used when it is absent (older stored blobs).
template <class T, class V>
T withDefault(const V& object, std::string_view key, T fallback) {
    auto value = optional<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

namespace detail {
[[noreturn]] void typeError(std::string_view key, std::string_view expected);

template <class T, class V>
concept HasFromJson = requires(const V& j) {
    { T::fromJson(j) } -> std::same_as<T>;
};
template <class E>
concept RawEnum = std::is_enum_v<E> && requires { RawEnumTable<E>::entries; };
}  // namespace detail

template <class T, class V>
T decodeValue(const V& value, std::string_view key, const Options& options) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) detail::typeError(key, "a boolean");
        return value.template get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) detail::typeError(key, "a string");
        return std::string(textOf(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) detail::typeError(key, "a number");
        const double d = value.template get<double>();
        // Narrowing a double beyond the target's range would be undefined.
        if constexpr (sizeof(T) < sizeof(double)) {
            if (std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
                detail::typeError(key, "a number in range");
        }
        return static_cast<T>(d);
    } else if constexpr (std::is_integral_v<T>) {
        // Strict: an integral value within the target's range.
        if (value.is_number_unsigned()) {
            auto v = value.template get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                detail::typeError(key, "an integer in range");
            return static_cast<T>(v);
        }
        if (value.is_number_integer()) {
            auto v = value.template get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0) detail::typeError(key, "a non-negative integer");
                if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
                    detail::typeError(key, "an integer in range");
            } else {
                if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                    detail::typeError(key, "an integer in range");
            }
            return static_cast<T>(v);
        }
        if (value.is_number_float()) {
            double d = value.template get<double>();
            // 5.0 written by another coder is still an integer; 5.5 is not.
            if (!std::isfinite(d) || std::trunc(d) != d) detail::typeError(key, "an integer");
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
                detail::typeError(key, "an integer in range");
            return static_cast<T>(d);
        }
        detail::typeError(key, "an integer");
    } else if constexpr (std::is_same_v<T, Date>) {
        if (options.exactDates) {
            if (!value.is_number_integer()) detail::typeError(key, "a date in microseconds");
            return Date{std::chrono::microseconds{value.template get<std::int64_t>()}};
        }
        if (!value.is_string()) detail::typeError(key, "an ISO-8601 date");
        auto date = parseIso8601(textOf(value));
        if (!date) detail::typeError(key, "an ISO-8601 date");
        return *date;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        if (!value.is_string()) detail::typeError(key, "a UUID");
        auto id = Uuid::parse(textOf(value));
        if (!id) detail::typeError(key, "a UUID");
        return *id;
    } else if constexpr (detail::RawEnum<T>) {
        if (!value.is_string()) detail::typeError(key, "a string");
        auto e = enumFromRaw<T>(textOf(value));
        if (!e) detail::typeError(key, "a known value");
        return *e;
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array()) detail::typeError(key, "an array");
        T out;
        out.reserve(value.size());
        for (const auto& element : value) out.push_back(decodeValue<typename T::value_type>(element, key, options));
        return out;
    } else if constexpr (detail::HasMembers<T>) {
        if (!value.is_object()) detail::typeError(key, "an object");
        return recordOf<T>(value, options);
    } else if constexpr (detail::HasFromJson<T, V>) {
        if (!value.is_object()) detail::typeError(key, "an object");
        return T::fromJson(value);
    } else {
        static_assert(sizeof(T) == 0, "no JSON decoding for this type");
    }
}

namespace detail {
// What an absent key leaves in the member, by its rule.
template <class M>
void whenAbsent(M&, OrDefault) {}
template <class M>
void whenAbsent(M& target, OmittedWhenEmpty) {
    target = M{};
}
template <class M, class Make>
void whenAbsent(M& target, const OrElse<Make>& rule) {
    target = rule.make();
}

// `found` is what member() gives for the key: the value, or none when the
// key is absent or null.
template <class M, class Found, class... Rule>
void readMember(M& target, const Found& found, std::string_view key, const Options& options, const Rule&... rule) {
    static_assert(sizeof...(Rule) <= 1, "one reading rule per member");
    if (found) {
        if constexpr (IsOptional<M>::value)
            target = decodeValue<typename M::value_type>(*found, key, options);
        else
            target = decodeValue<M>(*found, key, options);
    } else if constexpr (sizeof...(Rule) == 1) {
        (whenAbsent(target, rule), ...);
    } else if constexpr (!IsOptional<M>::value) {
        throw DecodeError("missing key \"" + std::string(key) + "\"");
    }
}

struct MemberOrder;
template <class T>
const MemberOrder& memberOrder(const T& record);

template <class V>
concept HasFields = requires(const V& object) { forEachField(object, [](std::string_view, const V&) {}); };

// What member() would give for each key of `order`, by its place in the
// member list, found in one pass over `object`: possible when its keys are
// strictly increasing, as write() writes them (each key then occurs once).
// False for other objects, which are looked up key by key.
template <class V, class Found>
bool locateMembers(const V& object, const MemberOrder& order, std::array<Found, maxMembersRead>& found);
}  // namespace detail

// The record of T read from `object` in the order of its member list.
template <class T, class V>
T recordOf(const V& object, const Options& options) {
    if (!object.is_object()) throw DecodeError("expected an object");
    T record{};
    using Found = decltype(member(object, std::string_view()));
    std::array<Found, detail::maxMembersRead> found{};
    bool located = false;
    if constexpr (detail::HasFields<V>) located = detail::locateMembers(object, detail::memberOrder(record), found);
    std::size_t index = 0;
    // The list is visited through the record's const view; the record is
    // this function's own, so its members may be written.
    std::as_const(record).members([&]<class M, class... Rule>(std::string_view key, const M& target,
                                                               const Rule&... rule) {
        detail::readMember(const_cast<M&>(target), located ? found[index] : member(object, key), key, options,
                           rule...);
        ++index;
    });
    return record;
}

// ---- writing -------------------------------------------------------------

namespace detail {
template <class T>
concept HasToJson = requires(const T& t) {
    { t.toJson() } -> std::same_as<Json>;
};
}  // namespace detail

template <class T>
Json encodeValue(const T& value, const Options& options = {}) {
    if constexpr (std::is_same_v<T, bool>) {
        return Json(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return Json(repairUtf8(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value) && !options.nonFiniteKept)
            throw EncodeError("a number that is not finite cannot be encoded");
        return Json(value);
    } else if constexpr (std::is_integral_v<T>) {
        return Json(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        if (options.exactDates) return Json(static_cast<std::int64_t>(value.time_since_epoch().count()));
        return Json(iso8601(value));
    } else if constexpr (std::is_same_v<T, Uuid>) {
        return Json(value.string());
    } else if constexpr (detail::RawEnum<T>) {
        return Json(std::string(rawValue(value)));
    } else if constexpr (detail::IsVector<T>::value) {
        Json array = Json::array();
        for (std::size_t i = 0; i < value.size(); ++i) {
            try {
                array.push_back(encodeValue(value[i], options));
            } catch (const EncodeError& error) {
                throw error.within("[" + std::to_string(i) + "]");
            }
        }
        return array;
    } else if constexpr (detail::HasMembers<T>) {
        return objectOf(value, options);
    } else if constexpr (detail::HasToJson<T>) {
        return value.toJson();
    } else {
        static_assert(sizeof(T) == 0, "no JSON encoding for this type");
    }
}

template <class T>
void put(Json& object, std::string_view key, const T& value, const Options& options = {}) {
    try {
        object[std::string(key)] = encodeValue(value, options);
    } catch (const EncodeError& error) {
        throw error.within(key);
    }
}

template <class T>
void put(Json& object, std::string_view key, const std::optional<T>& value, const Options& options = {}) {
    if (value) put(object, key, *value, options);
}


// Text with sorted keys (nlohmann objects are ordered maps), compact unless
// an indent is given; throws EncodeError when the value holds a number that
// is not finite.
std::string dump(const Json& value, int indent = -1);
// Parses text; throws DecodeError on malformed JSON.
Json parse(std::string_view text);

// A record's DOM object, from its member list.
template <class T>
Json objectOf(const T& record, const Options& options) {
    Json object = Json::object();
    record.members([&]<class V, class... Rule>(std::string_view key, const V& value, const Rule&...) {
        if (!detail::leftOut<V, Rule...>(value)) put(object, key, value, options);
    });
    return object;
}

namespace detail {
void writeText(std::string& out, std::string_view text);  // quoted and escaped, invalid UTF-8 repaired
void writeFinite(std::string& out, double value);         // throws EncodeError when not finite

template <class T>
void writeMembers(std::string& out, const T& record, const Options& options);
}  // namespace detail

// Appends exactly what dump(encodeValue(value)) returns, without building
// the DOM: long exports write millions of members. Throws the same
// EncodeError for a number that is not finite.
template <class T>
void write(std::string& out, const T& value, const Options& options = {}) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        detail::writeText(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        detail::writeFinite(out, static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    } else if constexpr (std::is_same_v<T, Date>) {
        if (options.exactDates)
            write(out, static_cast<std::int64_t>(value.time_since_epoch().count()));
        else
            detail::writeText(out, iso8601(value));
    } else if constexpr (std::is_same_v<T, Verbatim>) {
        out += value.text;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        detail::writeText(out, value.string());
    } else if constexpr (detail::RawEnum<T>) {
        detail::writeText(out, rawValue(value));
    } else if constexpr (detail::IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            try {
                write(out, value[i], options);
            } catch (const EncodeError& error) {
                throw error.within("[" + std::to_string(i) + "]");
            }
        }
        out += ']';
    } else if constexpr (detail::HasMembers<T>) {
        detail::writeMembers(out, value, options);
    } else {
        out += dump(encodeValue(value, options));
    }
}


namespace detail {

inline constexpr std::size_t maxMembers = maxMembersRead;

// A record's keys as written ("\"key\":") in the DOM's order (sorted as
// strings), with the position of each in the record's member list. A member
// list never changes, so this is worked out once per record type.
struct MemberOrder {
    std::size_t count = 0;
    std::array<std::uint8_t, maxMembers> position{};
    std::array<std::string, maxMembers> key{};
    std::array<std::string_view, maxMembers> name{};  // for error paths
};

template <class T>
const MemberOrder& memberOrder(const T& record) {
    static const MemberOrder order = [&] {
        MemberOrder o;
        std::array<std::string_view, maxMembers> names;
        record.members([&](std::string_view key, const auto&, const auto&...) { names.at(o.count++) = key; });
        for (std::size_t i = 0; i < o.count; ++i) o.position[i] = static_cast<std::uint8_t>(i);
        std::sort(o.position.begin(), o.position.begin() + o.count,
                  [&](std::uint8_t a, std::uint8_t b) { return names[a] < names[b]; });
        for (std::size_t i = 0; i < o.count; ++i) {
            o.name[i] = names[o.position[i]];
            writeText(o.key[i], o.name[i]);
            o.key[i] += ':';
        }
        return o;
    }();
    return order;
}

template <class V, class Found>
bool locateMembers(const V& object, const MemberOrder& order, std::array<Found, maxMembersRead>& found) {
    std::size_t next = 0;  // in key order
    std::optional<std::string_view> previous;
    bool increasing = true;
    forEachField(object, [&](std::string_view key, const V& value) {
        if (!increasing) return;
        increasing = !previous || *previous < key;
        previous = key;
        while (next < order.count && order.name[next] < key) ++next;
        if (increasing && next < order.count && order.name[next] == key) {
            if (!value.is_null()) found[order.position[next]] = value;
            ++next;
        }
    });
    return increasing;
}

template <class T>
void writeMembers(std::string& out, const T& record, const Options& options) {
    // Each member as a pointer and its writer, null for an absent optional.
    struct Member {
        const void* value;
        void (*write)(std::string&, const void*, const Options&);
    };
    const MemberOrder& order = memberOrder(record);
    std::array<Member, maxMembers> members;
    std::size_t count = 0;
    record.members([&]<class V, class... Rule>(std::string_view, const V& member, const Rule&...) {
        if constexpr (IsOptional<V>::value) {
            using Inner = typename V::value_type;
            members[count++] = {member ? &*member : nullptr,
                                [](std::string& o, const void* v, const Options& with) {
                                    write(o, *static_cast<const Inner*>(v), with);
                                }};
        } else {
            members[count++] = {leftOut<V, Rule...>(member) ? nullptr : &member,
                                [](std::string& o, const void* v, const Options& with) {
                                    write(o, *static_cast<const V*>(v), with);
                                }};
        }
    });
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < order.count; ++i) {
        const Member& member = members[order.position[i]];
        if (!member.value) continue;
        if (!first) out += ',';
        first = false;
        out += order.key[i];
        try {
            member.write(out, member.value, options);
        } catch (const EncodeError& error) {
            throw error.within(order.name[i]);
        }
    }
    out += '}';
}

}  // namespace detail

}  // namespace pylonix::json

// Defines a record's toJson() and fromJson(const Json&) by its member list.
#define PYLONIX_JSON_RECORD(Record)                                                                 \
    ::pylonix::json::Json Record::toJson() const { return ::pylonix::json::objectOf(*this); }      \
    Record Record::fromJson(const ::pylonix::json::Json& object) {                                  \
        return ::pylonix::json::recordOf<Record>(object);                                           \
    }
