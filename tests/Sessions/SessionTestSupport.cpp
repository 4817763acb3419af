/*
 * Helpers that turn a SamplePlan into a stored PowerSessionSample, build a PowerSession, and swap
 * one environment variable for the length of a scope.
 */
#include "SessionTestSupport.h"

#include <cstdlib>
#include <ctime>

#include "Utilities/JsonCoding.h"

namespace pylonix::test {

PowerSessionSample makeSample(const SamplePlan& plan) {
    PowerSessionSample sample;
    sample.timestamp = at(plan.seconds);
    sample.elapsedSeconds = plan.seconds;
    // The exact text wins, then the dumped JSON, then the literal "null". A plan with only
    // `snapshot` stores its dump, and a plan with neither stores "null".
    sample.snapshotData = plan.rawSnapshot ? *plan.rawSnapshot : plan.snapshot ? json::dump(*plan.snapshot) : "null";
    if (plan.processActivity) sample.processActivityData = json::dump(*plan.processActivity);
    if (plan.proTelemetry) sample.proTelemetryData = json::dump(*plan.proTelemetry);
    sample.totalWatts = plan.totalWatts;
    sample.batteryPercent = plan.batteryPercent;
    sample.acConnected = plan.acConnected;
    sample.thermalPressure = plan.thermalPressure;
    sample.maxFanRPM = plan.maxFanRPM;
    sample.maxTemperature = plan.maxTemperature;
    return sample;
}

PowerSession makeSession(double sampleInterval, double startedAt, std::optional<double> endedAt) {
    PowerSession session;
    session.sampleInterval = sampleInterval;
    session.startedAt = at(startedAt);
    // With no end time, endedAt is left at its default and the session stays open.
    if (endedAt) session.endedAt = at(*endedAt);
    return session;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because a later setenv may invalidate the pointer
    // getenv returned.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value, 1);
    ::tzset();
}

ScopedEnv::~ScopedEnv() {
    // The variable gets its saved value back, or is removed if it was unset before.
    previous_ ? ::setenv(name_, previous_->c_str(), 1) : ::unsetenv(name_);
    ::tzset();
}

}  // namespace pylonix::test
