#include "SessionTestSupport.h"

#include <cstdlib>
#include <ctime>

#include "Utilities/JsonCoding.h"

namespace pylonix::test {

PowerSessionSample makeSample(const SampleSpec& spec) {
    PowerSessionSample sample;
    sample.timestamp = at(spec.seconds);
    sample.elapsedSeconds = spec.seconds;
    sample.snapshotData = spec.rawSnapshot ? *spec.rawSnapshot : spec.snapshot ? json::dump(*spec.snapshot) : "null";
    if (spec.processActivity) sample.processActivityData = json::dump(*spec.processActivity);
    if (spec.proTelemetry) sample.proTelemetryData = json::dump(*spec.proTelemetry);
    sample.totalWatts = spec.totalWatts;
    sample.batteryPercent = spec.batteryPercent;
    sample.acConnected = spec.acConnected;
    sample.thermalPressure = spec.thermalPressure;
    sample.maxFanRPM = spec.maxFanRPM;
    sample.maxTemperature = spec.maxTemperature;
    return sample;
}

PowerSession makeSession(double sampleInterval, double startedAt, std::optional<double> endedAt) {
    PowerSession session;
    session.sampleInterval = sampleInterval;
    session.startedAt = at(startedAt);
    if (endedAt) session.endedAt = at(*endedAt);
    return session;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value, 1);
    ::tzset();
}

ScopedEnv::~ScopedEnv() {
    previous_ ? ::setenv(name_, previous_->c_str(), 1) : ::unsetenv(name_);
    ::tzset();
}

}  // namespace pylonix::test
