#pragma once
// Time spent at or above fixed temperatures over a session, weighted by the
// length of each continuous stretch, with a four-step verdict. Reads only
// the samples' stored columns.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/SessionObservations.h"
#include "Utilities/Date.h"
#include "Utilities/RawEnum.h"

namespace pylonix {

struct PowerSessionThermalDigest {
    enum class Verdict { cool, warm, hotControlled, throttled };

    std::optional<double> peakTemperatureCelsius{};
    double timeAbove70C = 0;
    double timeAbove80C = 0;
    double timeAbove90C = 0;
    double timeAbove95C = 0;
    double timeAbove100C = 0;
    std::int64_t maxThermalPressure = 0;
    bool thermalPressureWasTriggered = false;
    Verdict verdict = Verdict::cool;

    bool operator==(const PowerSessionThermalDigest&) const = default;

    template <class Visit>
    void members(Visit&& visit) const {
        visit("peakTemperatureCelsius", peakTemperatureCelsius);
        visit("timeAbove70C", timeAbove70C);
        visit("timeAbove80C", timeAbove80C);
        visit("timeAbove90C", timeAbove90C);
        visit("timeAbove95C", timeAbove95C);
        visit("timeAbove100C", timeAbove100C);
        visit("maxThermalPressure", maxThermalPressure);
        visit("thermalPressureWasTriggered", thermalPressureWasTriggered);
        visit("verdict", verdict);
    }
};

template <>
struct RawEnumTable<PowerSessionThermalDigest::Verdict> {
    using V = PowerSessionThermalDigest::Verdict;
    static constexpr std::array<std::pair<V, std::string_view>, 4> entries{{
        {V::cool, "cool"},
        {V::warm, "warm"},
        {V::hotControlled, "hotControlled"},
        {V::throttled, "throttled"},
    }};
};

namespace PowerSessionThermalDigestBuilder {
// Samples in any order; pairs further apart than the reliable gap count
// for nothing.
PowerSessionThermalDigest digest(std::span<const PowerSessionSample> samples, double sampleInterval);
// The same over the samples of observations, without copying them.
PowerSessionThermalDigest digest(std::span<const Observation> observations, double sampleInterval);

// The same digest folded from samples given one at a time in time order.
class Fold {
public:
    explicit Fold(double sampleInterval);
    void add(const PowerSessionSample& sample);
    void add(std::span<const Observation> block);
    PowerSessionThermalDigest result() const;

private:
    double gap_;
    std::optional<Date> lastTimestamp_;
    std::optional<double> lastTemperature_;
    std::array<double, 5> timesAbove_{};  // at or above 70, 80, 90, 95 and 100 °C
    std::optional<double> peak_;
    std::int64_t maxPressure_ = 0;
};
}  // namespace PowerSessionThermalDigestBuilder

}  // namespace pylonix
