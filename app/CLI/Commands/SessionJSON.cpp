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

bool SessionCommand::printable(const PowerSession& session) { return std::isfinite(session.sampleInterval); }

void SessionCommand::appendSessionText(std::string& out, const PowerSession& session, std::string_view printedSummary,
                                       int depth) {
    const Json metadata = objectOf(PowerSessionMetadataDTO::from(session));
    // Keys in the serialiser's order, as sessionDictionary() prints them;
    // the metadata's values are single values, and only the summary has
    // lines of its own to indent.
    const std::string indent(static_cast<std::size_t>(2 * (depth + 1)), ' ');
    bool first = true;
    const auto key = [&](std::string_view name) {
        out += first ? "{\n" : ",\n";
        first = false;
        out += indent;
        out += json::dump(Json(name));
        out += ": ";
    };
    bool summaryPut = false;
    const auto putSummary = [&] {
        key("summary");
        json::appendIndented(out, printedSummary, depth + 1);
        summaryPut = true;
    };
    for (auto member = metadata.begin(); member != metadata.end(); ++member) {
        if (!summaryPut && member.key() > "summary") putSummary();
        key(member.key());
        out += json::dump(*member);
    }
    if (!summaryPut) putSummary();
    out += '\n';
    out.append(static_cast<std::size_t>(2 * depth), ' ');
    out += '}';
}

Json SessionCommand::thermalDigestDictionary(const PowerSessionThermalDigest& t) { return objectOf(t); }

Json SessionCommand::storyDictionary(const PowerSessionStory& story) { return objectOf(story); }

std::optional<std::string> SessionCommand::jsonText(const Json& object) {
    if (!allFinite(object)) return std::nullopt;
    return JSONFormatter::serialize(object);
}

}  // namespace pylonix
