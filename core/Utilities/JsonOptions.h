#pragma once
// How values are coded where callers differ (JsonCoding.h), apart, for
// those that name a coding without coding anything.

namespace pylonix::json {

// How values are coded where callers differ; the default is the stored and
// exported form. Given to each coder call, so a coding is the same on any thread.
struct Options {
    // Dates as whole microseconds since the epoch instead of ISO-8601 text
    // (which drops the fraction of a second): for records this program keeps
    // for itself and must read back exactly.
    bool exactDates = false;
    // encodeValue puts a number that is not finite into the DOM as it is
    // instead of failing: for callers that look at the finished object
    // themselves (dump() still refuses it).
    bool nonFiniteKept = false;
};

}  // namespace pylonix::json
