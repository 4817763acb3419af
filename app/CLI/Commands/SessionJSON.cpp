// The session command's JSON objects: the records' own coding (absent values
// without their key, lists always present, dates as whole-second text), with
// what the command adds.
#include <cmath>

#include "CLI/Commands/SessionCommand.h"
#include "Sessions/PowerSessionExportRecords.h"
#include "Shared/JSONFormatter.h"
#include "Utilities/JsonCoding.h"

namespace pylonix {

namespace {

using Json = nlohmann::json;

// A number that is not finite stays in the object, for jsonText to refuse
// the whole of it.
template <class T>
Json objectOf(const T& record) {
    return json::encodeValue(record, {.nonFiniteKept = true});
}

bool allFinite(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_float: return std::isfinite(value.get<double>());
        case Json::value_t::object:
        case Json::value_t::array:
            for (const auto& element : value)
                if (!allFinite(element)) return false;
            return true;
        default: return true;
    }
}

}  // namespace

Json SessionCommand::sessionDictionary(const PowerSession& session, const PowerSessionSummary& summary) {
    Json d = objectOf(PowerSessionMetadataDTO::from(session));
    d["summary"] = summaryDictionary(summary);
    return d;
}

Json SessionCommand::summaryDictionary(const PowerSessionSummary& s) { return s.printedObject(); }

std::optional<std::string> SessionCommand::sessionText(const PowerSession& session, std::string_view printedSummary) {
    if (printedSummary.empty()) return std::nullopt;
    const Json metadata = objectOf(PowerSessionMetadataDTO::from(session));
    // Keys in the serialiser's order, as sessionDictionary() prints them.
    std::string text = "{";
    bool summaryPut = false;
    const auto put = [&](std::string_view key, std::string_view value) {
        if (text.size() > 1) text += ',';
        text += json::dump(Json(key));
        text += ':';
        text += value;
    };
    try {
        for (auto member = metadata.begin(); member != metadata.end(); ++member) {
            if (!summaryPut && member.key() > "summary") {
                put("summary", printedSummary);
                summaryPut = true;
            }
            put(member.key(), json::dump(*member));
        }
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
    if (!summaryPut) put("summary", printedSummary);
    return text + '}';
}

Json SessionCommand::thermalDigestDictionary(const PowerSessionThermalDigest& t) { return objectOf(t); }

Json SessionCommand::storyDictionary(const PowerSessionStory& story) { return objectOf(story); }

std::optional<std::string> SessionCommand::jsonText(const Json& object) {
    if (!allFinite(object)) return std::nullopt;
    return JSONFormatter::serialize(object);
}

}  // namespace pylonix
