// The session command's JSON objects: the records' own coding (absent values
// without their key, lists always present, dates as whole-second text), with
// what the command adds.
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "CLI/Commands/SessionCommand.h"
#include "Sessions/Records/PowerSessionExportRecords.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Shared/JSONFormatter.h"
#include "Utilities/JsonCoding.h"
#include "Utilities/JsonIndent.h"
#include "Utilities/TextBuffer.h"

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

// sessionDictionary()'s members: the session's own and its summary, here
// as kept printed.
struct ListedSessionObject {
    const PowerSessionMetadataDTO* metadata = nullptr;
    json::Verbatim summary{};

    template <class Visit>
    void members(Visit&& visit) const {
        metadata->members(visit);
        visit("summary", summary);
    }
};

}  // namespace

Json SessionCommand::sessionDictionary(const PowerSession& session, const PowerSessionSummary& summary) {
    Json d = objectOf(PowerSessionMetadataDTO::from(session));
    d["summary"] = summaryDictionary(summary);
    return d;
}

Json SessionCommand::summaryDictionary(const PowerSessionSummary& s) { return s.printedObject(); }

bool SessionCommand::printable(const PowerSession& session) { return std::isfinite(session.sampleInterval); }

void SessionCommand::appendSessionText(TextBuffer& out, const ListedSession& listed, int depth) {
    // Written compact by the writer that keeps the serialiser's key order
    // and number forms, then indented: no object is built for the session's
    // own keys. The summary, kept printed (and checked by the store), is
    // indented where its key leaves off rather than copied in first. Its key
    // is found as written: in a string value a quote is escaped, so
    // `"summary":` is only ever a key.
    const PowerSessionMetadataDTO metadata = PowerSessionMetadataDTO::from(listed.session);
    std::string compact;
    json::write(compact, ListedSessionObject{&metadata, json::Verbatim{}});
    static constexpr std::string_view summaryKey = "\"summary\":";
    const std::size_t value = compact.find(summaryKey) + summaryKey.size();
    json::appendIndented(out, std::string_view(compact).substr(0, value), depth);
    json::appendIndented(out, listed.printedSummary, depth + 1);
    json::appendIndented(out, std::string_view(compact).substr(value), depth + 1);
}

Json SessionCommand::thermalDigestDictionary(const PowerSessionThermalDigest& t) { return objectOf(t); }

Json SessionCommand::storyDictionary(const PowerSessionStory& story) { return objectOf(story); }

std::optional<std::string> SessionCommand::jsonText(const Json& object) {
    if (!allFinite(object)) return std::nullopt;
    return JSONFormatter::serialize(object);
}

}  // namespace pylonix
