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

Json SessionCommand::summaryDictionary(const PowerSessionSummary& s) {
    Json d = objectOf(s);
    if (const auto interval = s.effectiveSampleInterval()) d["effectiveSampleInterval"] = *interval;
    return d;
}

Json SessionCommand::thermalDigestDictionary(const PowerSessionThermalDigest& t) { return objectOf(t); }

Json SessionCommand::storyDictionary(const PowerSessionStory& story) { return objectOf(story); }

std::optional<std::string> SessionCommand::jsonText(const Json& object) {
    if (!allFinite(object)) return std::nullopt;
    return JSONFormatter::serialize(object);
}

}  // namespace pylonix
