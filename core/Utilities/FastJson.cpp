#include "Utilities/FastJson.h"

#include <optional>
#include <string>
#include <string_view>

namespace pylonix::json {

namespace {
// One parser per thread: it keeps its buffers between blobs.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}
}  // namespace

FastValue parseFast(std::string_view text) {
    simdjson::dom::element root;
    if (auto error = threadParser().parse(text.data(), text.size(), true).get(root); error != simdjson::SUCCESS)
        throw DecodeError(simdjson::error_message(error));
    return FastValue(root);
}

bool isObjectText(const std::string& text) { return objectText(text).has_value(); }

std::optional<FastValue> objectText(const std::string& text) {
    simdjson::dom::element root;
    if (threadParser().parse(text).get(root) != simdjson::SUCCESS || !root.is_object()) return std::nullopt;
    return FastValue(root);
}

}  // namespace pylonix::json
