#include "Utilities/FastJson.h"

namespace pylonix::json {

FastValue parseFast(std::string_view text) {
    // One parser per thread: it keeps its buffers between blobs.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto error = parser.parse(text.data(), text.size(), true).get(root); error != simdjson::SUCCESS)
        throw DecodeError(simdjson::error_message(error));
    return FastValue(root);
}

}  // namespace pylonix::json
