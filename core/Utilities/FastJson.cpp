#include "Utilities/FastJson.h"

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

}  // namespace pylonix::json
