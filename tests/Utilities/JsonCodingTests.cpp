/*
 * Tests for the JSON coding layer in two forms: hand-written toJson/fromJson built from put,
 * required, optional and withDefault, and a member table where one members() visitor drives the
 * DOM encoder, the direct text writer, and the DOM and fast decoders. Checks cover sorted compact
 * output, strict integer reading, rejection of malformed, missing or mistyped values, refusal to
 * encode non-finite numbers, repair of invalid UTF-8, per-call options for dates and non-finite
 * numbers, digit-for-digit agreement of the direct writer with the serialiser, and re-indentation
 * of compact text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Utilities/FastJson.h"
#include "Utilities/JsonCoding.h"
#include "Utilities/JsonIndent.h"
#include "Utilities/TextBuffer.h"

using namespace pylonix;
using json::Json;

namespace {

enum class Colour { red, green };
}  // namespace

// Specialising RawEnumTable gives Colour its text form; the coders read and write exactly these
// strings, so a differently cased "Green" is refused.
template <>
struct pylonix::RawEnumTable<Colour> {
    static constexpr std::array<std::pair<Colour, std::string_view>, 2> entries{{
        {Colour::red, "red"},
        {Colour::green, "green"},
    }};
};

namespace {

struct Inner {
    int value = 0;
    bool operator==(const Inner&) const = default;
    Json toJson() const {
        Json object = Json::object();
        json::put(object, "value", value);
        return object;
    }
    // required throws json::DecodeError when "value" is missing or not an int, as the element test
    // below relies on.
    static Inner fromJson(const Json& object) { return Inner{json::required<int>(object, "value")}; }
};

// A record using every kind of field the coders support.
struct Record {
    std::string name;
    std::uint32_t count = 0;
    double watts = 0;
    std::optional<std::string> note;
    std::vector<Inner> items;
    // Written as whole-second ISO-8601 text by default, so sub-second parts are not kept.
    Date when;
    // Read from the hyphenated form whatever the letter case and written upper case; the
    // unhyphenated form is refused.
    Uuid id;
    Colour colour = Colour::red;
    bool flag = false;  // older blobs lack it

    bool operator==(const Record&) const = default;

    // put leaves an empty optional out of the object, so note appears only when set.
    Json toJson() const {
        Json object = Json::object();
        json::put(object, "name", name);
        json::put(object, "count", count);
        json::put(object, "watts", watts);
        json::put(object, "note", note);
        json::put(object, "items", items);
        json::put(object, "when", when);
        json::put(object, "id", id);
        json::put(object, "colour", colour);
        json::put(object, "flag", flag);
        return object;
    }
    static Record fromJson(const Json& object) {
        // The aggregate initialiser takes values in field order, so these reads must stay in the
        // same order as the fields above.
        return Record{
            json::required<std::string>(object, "name"),
            json::required<std::uint32_t>(object, "count"),
            json::required<double>(object, "watts"),
            json::optional<std::string>(object, "note"),
            json::required<std::vector<Inner>>(object, "items"),
            json::required<Date>(object, "when"),
            json::required<Uuid>(object, "id"),
            json::required<Colour>(object, "colour"),
            json::withDefault<bool>(object, "flag", false),
        };
    }
};

struct Part {
    int value = 0;
    bool operator==(const Part&) const = default;
    template <class Visit>
    void members(Visit&& visit) const {
        // visit is called once per member with its key and value, and the coders supply what it
        // does for each direction.
        visit("value", value);
    }
};

// The same kinds of member, listed once in a member table, with a rule for
// each way an absent key may be read.
struct Tabled {
    std::string name;
    std::optional<double> watts;
    std::vector<Part> items;
    Date when;
    Colour colour = Colour::red;
    bool flag = true;             // absent: stays true
    std::string label;            // absent: made from the name read before it
    std::int64_t skipped = 0;     // absent: 0; not written while 0

    bool operator==(const Tabled&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("name", name);
        visit("watts", watts);
        visit("items", items);
        visit("when", when);
        visit("colour", colour);
        // orDefault leaves the member's initial value, here true, when the key is absent or null.
        visit("flag", flag, json::orDefault);
        // When label is absent it is built from the already decoded name, so "GPU" gives "GPU
        // (unlabelled)".
        visit("label", label, json::orElse([this] { return name + " (unlabelled)"; }));
        // omittedWhenEmpty leaves the key out while the value is 0 and reads an absent key as 0.
        visit("skipped", skipped, json::omittedWhenEmpty);
    }
};

// Keys already in sorted order with a lower-case id, and no note or flag, so the absent-key rules
// are exercised.
const char* const validRecord =
    R"({"colour":"green","count":3,"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","items":[{"value":1},{"value":-2}],)"
    R"("name":"CPU","watts":12.5,"when":"2026-12-14T17:04:48Z"})";

Json validJson() { return json::parse(validRecord); }

template <class T>
std::optional<T> decodeText(const char* text) {
    try {
        // Any DecodeError becomes nullopt, so tests can check rejection with EXPECT_FALSE.
        return json::decodeValue<T>(json::parse(text), "v");
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

}  // namespace

TEST(JsonCoding, DecodesAndRoundTripsARecord) {
    // flag is absent from validRecord, so withDefault gives false.
    const Record record = Record::fromJson(validJson());
    EXPECT_EQ(record.name, "CPU");
    EXPECT_EQ(record.count, 3u);
    EXPECT_EQ(record.note, std::nullopt);
    EXPECT_EQ(record.items, (std::vector<Inner>{{1}, {-2}}));
    // The lower-case id from the input comes back upper case.
    EXPECT_EQ(record.id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(record.colour, Colour::green);
    EXPECT_FALSE(record.flag);

    const std::string text = json::dump(record.toJson());
    // Sorted keys, compact, absent optional left out, UUID upper case.
    EXPECT_EQ(text,
              R"({"colour":"green","count":3,"flag":false,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
              R"("items":[{"value":1},{"value":-2}],"name":"CPU","watts":12.5,"when":"2026-12-14T17:04:48Z"})");
    // Decoding the written text must give the same record back.
    EXPECT_EQ(Record::fromJson(json::parse(text)), record);

    // A date with a numeric offset (as another writer may send it) reads as the same instant.
    Json shifted = validJson();
    // 18:04:48 at +01:00 is 17:04:48 UTC, the instant in validRecord.
    shifted["when"] = "2026-12-14T18:04:48+01:00";
    EXPECT_EQ(Record::fromJson(shifted), record);
}

TEST(JsonCoding, MissingNullUnknownAndMistypedKeys) {
    {
        Json object = validJson();
        object["extra"] = Json::object({{"anything", 1}});
        // Null on an optional key and on a key with a default is read like an absent key.
        object["note"] = nullptr;
        object["flag"] = nullptr;
        const Record record = Record::fromJson(object);  // unknown key ignored, null read as absent
        EXPECT_EQ(record.note, std::nullopt);
        EXPECT_FALSE(record.flag);
    }
    struct Case {
        const char* what;
        const char* key;
        Json value;  // a discarded value erases the key
    };
    for (const Case& c : {
             // Each case breaks one key of a valid record and must throw, including values a
             // lenient reader could coerce, such as "12.5" as text for a double or true for a
             // count.
             Case{"missing required", "watts", Json(Json::value_t::discarded)},
             Case{"null required", "watts", Json(nullptr)},
             Case{"number as text", "watts", Json("12.5")},
             Case{"bool as number", "count", Json(true)},
             Case{"wrong optional type", "note", Json(5)},
             Case{"wrong default type", "flag", Json("yes")},
             Case{"element wrong type", "items", Json::array({Json::object({{"value", "1"}})})},
             Case{"array expected", "items", Json::object()},
             Case{"object expected", "items", Json::array({1})},
             Case{"date with fraction", "when", Json("2026-12-14T17:04:48.5Z")},
             Case{"date without zone", "when", Json("2026-12-14T17:04:48")},
             Case{"bad uuid", "id", Json("E621E1F8C36C495A93FC0C247A3E6E5F")},
             Case{"unknown enum text", "colour", Json("Green")},
         }) {
        Json object = validJson();
        if (c.value.is_discarded())
            object.erase(c.key);
        else
            object[c.key] = c.value;
        EXPECT_THROW(Record::fromJson(object), json::DecodeError) << c.what;
    }
    // A top-level array where an object is required fails as a DecodeError too.
    EXPECT_THROW(Record::fromJson(Json::array()), json::DecodeError);
}

// One member list gives the DOM object, the directly written text and the
// decoding from both value types, with the same rules.
TEST(JsonCoding, MemberTableDrivesEncodingAndBothDecoders) {
    // Decodes through the DOM and through decodeFast, requiring equal results and identical error
    // messages, and returns the DOM result or nullopt on error.
    const auto both = [](const std::string& text) {
        std::optional<Tabled> dom, fast;
        std::string domError, fastError;
        try {
            dom = json::decodeValue<Tabled>(json::parse(text), "value");
        } catch (const json::DecodeError& error) {
            domError = error.what();
        }
        try {
            fast = json::decodeFast<Tabled>(text);
        } catch (const json::DecodeError& error) {
            fastError = error.what();
        }
        EXPECT_EQ(dom, fast) << text;
        EXPECT_EQ(domError, fastError) << text;
        return dom;
    };

    const Tabled full{"CPU", 2.5, {{1}, {-2}}, *parseIso8601("2026-12-14T17:04:48Z"), Colour::green, false, "core", 3};
    const std::string fullText =
        R"({"colour":"green","flag":false,"items":[{"value":1},{"value":-2}],"label":"core","name":"CPU",)"
        R"("skipped":3,"watts":2.5,"when":"2026-12-14T17:04:48Z"})";
    std::string written;
    json::write(written, full);
    // The direct writer produces the same sorted compact text as dumping the DOM encoding.
    EXPECT_EQ(written, fullText);
    EXPECT_EQ(json::dump(json::encodeValue(full)), fullText);
    EXPECT_EQ(both(fullText), full);

    // Absent optional and empty counted member are left out, both ways.
    Tabled bare = full;
    bare.watts.reset();
    bare.skipped = 0;
    const std::string bareText =
        R"({"colour":"green","flag":false,"items":[{"value":1},{"value":-2}],"label":"core","name":"CPU",)"
        R"("when":"2026-12-14T17:04:48Z"})";
    written.clear();
    json::write(written, bare);
    EXPECT_EQ(written, bareText);
    EXPECT_EQ(json::dump(json::objectOf(bare)), bareText);
    EXPECT_EQ(both(bareText), bare);

    // Keys with a rule may be absent or null; the others may not.
    const auto read = both(R"({"colour":"red","items":[],"name":"GPU","when":"2026-12-14T17:04:48Z","flag":null})");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->flag);
    EXPECT_EQ(read->label, "GPU (unlabelled)");
    EXPECT_EQ(read->skipped, 0);
    EXPECT_EQ(read->watts, std::nullopt);
    // Each must fail in both decoders with one message: a missing required key, a string member
    // given a number, a fractional value for an integer, and an array at the top.
    for (const char* text : {
             R"({"colour":"red","items":[],"when":"2026-12-14T17:04:48Z"})",             // name missing
             R"({"colour":"red","items":[],"name":"GPU","when":"2026-12-14T17:04:48Z","label":7})",  // mistyped
             R"({"colour":"red","items":[],"name":"GPU","when":"2026-12-14T17:04:48Z","skipped":0.5})",
             R"([1])",
         })
        EXPECT_EQ(both(text), std::nullopt) << text;
}

TEST(JsonCoding, IntegersAreReadStrictly) {
    EXPECT_EQ(decodeText<int>("5"), 5);
    // Whole-valued numbers in any notation are accepted, so 5.0 and 1e2 read as 5 and 100, and
    // -0.0 as unsigned 0.
    EXPECT_EQ(decodeText<int>("5.0"), 5);
    EXPECT_EQ(decodeText<int>("-7"), -7);
    EXPECT_EQ(decodeText<int>("1e2"), 100);
    EXPECT_EQ(decodeText<int>("2147483647"), 2147483647);
    EXPECT_EQ(decodeText<int>("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ(decodeText<std::uint32_t>("-0.0"), 0u);
    EXPECT_EQ(decodeText<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(decodeText<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());

    EXPECT_FALSE(decodeText<int>("5.5"));
    EXPECT_FALSE(decodeText<int>("\"5\""));
    EXPECT_FALSE(decodeText<int>("true"));
    EXPECT_FALSE(decodeText<int>("2147483648"));
    EXPECT_FALSE(decodeText<int>("-2147483649"));
    // Whole but one past the int maximum, so range is checked on the value, not on its notation.
    EXPECT_FALSE(decodeText<int>("2147483648.0"));
    EXPECT_FALSE(decodeText<int>("1e300"));
    EXPECT_FALSE(decodeText<std::uint32_t>("-1"));
    EXPECT_FALSE(decodeText<std::uint32_t>("-1.0"));
    EXPECT_FALSE(decodeText<std::uint32_t>("4294967296"));
    EXPECT_FALSE(decodeText<std::uint64_t>("-1"));
    // This is 2^64 as a double, one past the uint64 maximum.
    EXPECT_FALSE(decodeText<std::uint64_t>("1.8446744073709552e19"));
    EXPECT_FALSE(decodeText<std::int64_t>("9223372036854775808"));
    // 9.3e18 is past the int64 maximum of about 9.22e18.
    EXPECT_FALSE(decodeText<std::int64_t>("9.3e18"));

    EXPECT_EQ(decodeText<double>("3"), 3.0);
    // A double takes integer text of any size; this one rounds to 2^64.
    EXPECT_EQ(decodeText<double>("18446744073709551615"), 18446744073709551615.0);
    // A float refuses values beyond its range rather than turning them into infinity.
    EXPECT_FALSE(decodeText<float>("1e300"));
}

TEST(JsonCoding, ParseFailsOnMalformedOrOverflowingText) {
    // Covers empty text, an unclosed object, a trailing comma, a missing separator, a number that
    // overflows a double, NaN, and a string holding invalid UTF-8 bytes.
    for (const char* text : {"", "{", "{\"a\":1,}", "[1 2]", "1e400", "NaN", "{\"a\":\"\xC0\xAF\"}"}) {
        EXPECT_THROW(json::parse(text), json::DecodeError) << text;
    }
}

TEST(JsonCoding, NonFiniteDoubleFailsTheWholeEncoding) {
    // NaN and both infinities must throw EncodeError from every path that makes JSON.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Record record = Record::fromJson(validJson());
        record.watts = bad;
        EXPECT_THROW(record.toJson(), json::EncodeError);
        EXPECT_THROW(json::encodeValue(std::vector<double>{1.0, bad}), json::EncodeError);
        Json object = Json::object();
        EXPECT_THROW(json::put(object, "w", std::optional<double>(bad)), json::EncodeError);
        // A number put into a document without the coders must not come out as null.
        Json built = Json::object({{"ok", 1.5}, {"nested", Json::array({Json::object({{"w", bad}})})}});
        EXPECT_THROW(json::dump(built), json::EncodeError);
    }
}

// The coding options travel with each call: a record codes by the options it
// is given, on whichever thread, whatever another call was given.
TEST(JsonCoding, OptionsOfEachCallDecideDatesAndNonFiniteNumbers) {
    const Date whole = *parseIso8601("2026-12-14T17:04:48Z");
    // when lies 123456 microseconds past a whole second, so the two date forms give different
    // results.
    const Tabled record{"CPU", 2.5, {{1}}, whole + std::chrono::microseconds(123'456), Colour::green, false, "core", 0};
    const std::string head = R"({"colour":"green","flag":false,"items":[{"value":1}],"label":"core","name":"CPU",)";
    // With exactDates the date is written as this integer count of its time since the epoch.
    const std::string micros = std::to_string(record.when.time_since_epoch().count());
    const json::Options exact{.exactDates = true};
    const struct {
        json::Options options;
        std::string text;
        Date readBack;  // ISO-8601 text keeps whole seconds only
    } cases[] = {
        {{}, head + R"("watts":2.5,"when":"2026-12-14T17:04:48Z"})", whole},
        {exact, head + R"("watts":2.5,"when":)" + micros + "}", record.when},
        {{.nonFiniteKept = true}, head + R"("watts":2.5,"when":"2026-12-14T17:04:48Z"})", whole},
    };
    for (const auto& c : cases) {
        std::string written, onWorker;
        json::write(written, record, c.options);
        // Writing on a fresh thread must give the same text, so the output cannot depend on which
        // thread writes.
        std::thread([&] { json::write(onWorker, record, c.options); }).join();
        EXPECT_EQ(written, c.text);
        EXPECT_EQ(onWorker, c.text);
        EXPECT_EQ(json::dump(json::encodeValue(record, c.options)), c.text);
        Tabled expected = record;
        expected.when = c.readBack;
        EXPECT_EQ(json::decodeValue<Tabled>(json::parse(c.text), "value", c.options), expected) << c.text;
        // parseFast's value type must decode to the same record under the same options.
        EXPECT_EQ(json::decodeValue<Tabled>(json::parseFast(c.text), "value", c.options), expected) << c.text;
    }
    // Each decoder reads only its own form of date.
    EXPECT_THROW(json::decodeValue<Tabled>(json::parse(cases[0].text), "value", exact), json::DecodeError);
    EXPECT_THROW(json::decodeValue<Tabled>(json::parse(cases[1].text), "value"), json::DecodeError);

    // A number that is not finite stays in the DOM only when asked, and dump() still refuses it.
    Tabled infinite = record;
    infinite.watts = std::numeric_limits<double>::infinity();
    EXPECT_THROW(json::encodeValue(infinite), json::EncodeError);
    EXPECT_THROW(json::encodeValue(infinite, exact), json::EncodeError);
    // Only nonFiniteKept lets the infinity into the DOM; exactDates alone does not.
    const Json kept = json::encodeValue(infinite, {.nonFiniteKept = true});
    EXPECT_TRUE(std::isinf(kept.at("watts").get<double>()));
    // dump still refuses the kept infinity, so it never reaches text.
    EXPECT_THROW(json::dump(kept), json::EncodeError);
}

TEST(JsonCoding, InvalidUtf8TextIsEncodedRepaired) {
    // Samples of invalid UTF-8: bad leading bytes, a truncated sequence and a byte sequence UTF-8
    // does not allow.
    for (const std::string in : {"a\xC0\xAF" "b", "ok\xE2\x82", "\xFE\xFF", "\xED\xA0\x80"}) {
        Json object = Json::object();
        json::put(object, "name", in);
        // put stores the repaired text, not the input bytes.
        EXPECT_EQ(object["name"], repairUtf8(in));
        // The repaired text passes even a strict serialiser.
        EXPECT_NO_THROW((void)object.dump(-1, ' ', false, Json::error_handler_t::strict));
        EXPECT_NO_THROW((void)json::dump(Json(in)));  // even unrepaired text never throws
    }
}

TEST(JsonCoding, DumpSortsKeysAtEveryLevel) {
    Json object = Json::object();
    json::put(object, "b", 1);
    json::put(object, "a", std::string("x"));
    json::put(object, "C", true);
    object["nested"] = Json::object({{"z", 1}, {"m", 2}});
    // Keys sort by byte value, so upper-case C comes before a, and nested objects are sorted too.
    EXPECT_EQ(json::dump(object), R"({"C":true,"a":"x","b":1,"nested":{"m":2,"z":1}})");
}

// The direct writer's digits are the serialiser's for every double, also at
// the edges of its whole-number shortcut.
TEST(JsonCoding, WrittenNumbersMatchTheSerialiser) {
    // Includes the edges around 1e15 named above, 2^53 + 1, which rounds, the smallest subnormal
    // and the largest double.
    std::vector<double> numbers{0.0,  -0.0, 1.0, -1.0, 4096.0, 1e14, 999999999999999.0, 1e15 - 0.5, 1e15, 1e15 + 1,
                                -1e15, 9007199254740993.0, 0.5, -2.5, 5e-324, std::numeric_limits<double>::max()};
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        // Whole numbers up to ±1e18, fractions of many scales, any bit pattern.
        numbers.push_back(static_cast<double>(static_cast<std::int64_t>(bits % 2'000'000'000'000'000'000) -
                                              1'000'000'000'000'000'000));
        // bits >> 11 keeps 53 bits, scaled down by 2^0 to 2^-79 to give fractions of many sizes.
        numbers.push_back(std::ldexp(static_cast<double>(bits >> 11), -static_cast<int>(bits % 80)));
        double any;
        // The raw 64 bits read as a double; NaN and infinities are skipped because they cannot be
        // encoded.
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) numbers.push_back(any);
    }
    for (const double number : numbers) {
        std::string written;
        json::write(written, number);
        // ASSERT stops at the first mismatch among about 60000 numbers.
        ASSERT_EQ(written, json::dump(Json(number))) << number;
    }
}

// Re-indenting a compact dump gives the serialiser's own indented dump, at
// the top and nested in an enclosing value: strings holding the structure's
// characters, escapes (a quote after a backslash, a backslash before the
// closing quote), repaired and non-ASCII text, empty and nested containers,
// numbers of every form, nesting deeper than the kept indentation.
TEST(JsonCoding, ReindentedCompactTextIsTheIndentedDump) {
    Json deep = Json::array({1});
    // Each of the 80 rounds wraps the value in an object holding an array, giving 161 nested
    // containers.
    for (int level = 0; level < 80; ++level) deep = Json::object({{"in", Json::array({level, deep})}});
    const std::vector<Json> values{
        deep,
        Json::object(),
        Json::array(),
        Json(nullptr),
        Json(-0.0),
        Json::parse(R"({"a":[],"b":{},"c":[[],[{}]],"d":[1,-2.5,1e300,5e-324,18446744073709551615,-9223372036854775808]})"),
        Json::object({{"text", "{[,:]} \"quoted\" \\"},
                       {"tail", "ends in a backslash \\"},
                       {"controls", std::string("tab\tline\nnul\0end", 16)},
                       {"unicode", "°C · →"},
                       {"broken", std::string("a\xff\xfe b")},
                       {"flags", Json::array({true, false, nullptr})}}),
        Json::array({Json::object({{"x", Json::array({Json::object({{"y", Json::array()}})})}}), "}", "]", ",", ":"}),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(json::dump(value));
        TextBuffer top;
        top.append("kept ");
        // appendIndented must add to what the buffer holds, so "kept " stays in front.
        json::appendIndented(top, json::dump(value));
        EXPECT_EQ(top.view(), "kept " + json::dump(value, 2));
        // Two levels in: the lines of the value as the enclosing dump has them.
        const Json enclosing = Json::object({{"outer", Json::array({value})}});
        TextBuffer nested;
        nested.append("{\n  \"outer\": [\n    ");
        // With the extra argument 2 the value's lines must line up with the enclosing dump's, four
        // spaces deep at this position.
        json::appendIndented(nested, json::dump(value), 2);
        nested.append("\n  ]\n}");
        EXPECT_EQ(nested.view(), json::dump(enclosing, 2));
    }
}

