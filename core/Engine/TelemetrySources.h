#pragma once
// The reads one telemetry poll performs, behind one interface, so the engine
// and the command line can run against the machine's readers or test fakes.
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Models/BatteryInfo.h"
#include "Models/FanInfo.h"
#include "Models/NetworkModels.h"
#include "Models/PowerMetrics.h"
#include "Models/SystemPowerState.h"
#include "Models/TemperatureSensor.h"
#include "Models/ThermalInfo.h"
#include "Utilities/Clock.h"

namespace pylonix {

// Every read blocks its calling thread: a missing source gives an absent
// value or an empty list. The reads that wait (the energy window, the
// helper's run) end early, giving nothing, once `stop` is requested. One
// instance serves one thread at a time (the readers behind it keep handles
// without locks).
class TelemetrySources {
public:
    virtual ~TelemetrySources() = default;

    virtual std::optional<BatteryInfo> readBattery() = 0;
    virtual ThermalInfo readThermal() = 0;
    // Energy-channel power over a short sampling window (about 0.1 s).
    virtual std::optional<PowerMetrics> readSiliconPower(std::stop_token stop) = 0;
    // The caller reads on a steady loop: from now on the silicon power may be
    // measured from one read to the next rather than over a window of its own.
    virtual void measurePowerBetweenReads() {}
    // Whether the machine's energy counters exist but cannot be read by this process.
    virtual bool siliconPowerNeedsReadAccess() { return false; }
    // Whether the machine has energy counters this process can read, known from looking for
    // them rather than from a read: what low-impact mode would skip, where there are any.
    virtual bool hasSiliconPowerCounters() = 0;
    virtual std::vector<FanInfo> readFans() = 0;
    // Sorted by name.
    virtual std::vector<TemperatureSensor> readSMCTemperatures() = 0;
    // The privileged helper's temperatures; empty when it is missing or fails.
    virtual std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token stop) = 0;
    virtual std::vector<TemperatureSensor> readHIDTemperatures() = 0;
    // Cumulative counters of every interface, rates 0.
    virtual std::vector<NetworkInterfaceStats> readInterfaces() = 0;

    // The same reads written over the lists of the caller's previous reading, whose storage and
    // texts a source may reuse: a loop that reads every second then builds no lists or names.
    virtual void readBatteryInto(std::optional<BatteryInfo>& battery) { battery = readBattery(); }
    virtual void readFansInto(std::vector<FanInfo>& fans) { fans = readFans(); }
    virtual void readSMCTemperaturesInto(std::vector<TemperatureSensor>& sensors) { sensors = readSMCTemperatures(); }
    virtual void readInterfacesInto(std::vector<NetworkInterfaceStats>& interfaces) { interfaces = readInterfaces(); }
};

struct TelemetryReadOptions {
    // Skips the silicon power read (using `carriedPower` instead) and the
    // helper and HID temperature fallbacks.
    bool lowImpactMode = false;
    std::optional<PowerMetrics> carriedPower;
    // Without `carriedPower`: no earlier read looked for it either, rather
    // than one found none. The state is then marked siliconPowerSkipped,
    // where the machine has counters to skip.
    bool carriedPowerUnread = false;
    // A caller without earlier reads (a one-shot command): the thermal read is
    // taken again after the silicon power read, so the pressure level has the
    // energy window to see the throttle counters rise in.
    bool oneShot = false;
};

// The outcome of one full read sequence.
struct TelemetryRead {
    SystemPowerState state;  // without a network snapshot; time stamp taken after the reads
    std::vector<NetworkInterfaceStats> interfaces;  // rates 0
    double duration = 0;  // seconds the reads took (monotonic clock)
    std::chrono::nanoseconds interfacesReadAt{0};  // monotonic time of the interface read
    // The first read that failed (threw), e.g. "battery read failed: ...";
    // it contributed an absent value or an empty list.
    std::optional<std::string> error;

    // `state` with a network snapshot of `interfaces` (no per-process rows,
    // attribution source none, the state's time stamp).
    SystemPowerState stateWithNetwork() &&;
};

// One poll's reads in order: battery, thermal, silicon power (or the carried
// figures in low-impact mode), thermal again for a one-shot read, fans, SMC
// temperatures, then, only when those are empty and low-impact mode is off,
// the helper's and then the HID temperatures, interface counters. Never
// throws: a read that throws counts as missing (see `error`). Once `stop` is
// requested the reads still to come are skipped.
TelemetryRead readTelemetry(TelemetrySources& sources, const TelemetryReadOptions& options = {},
                            const Clock& clock = systemClock(), std::stop_token stop = {});

// One complete state for one-shot callers (the status command): the read
// above, one-shot, with its network snapshot attached (rates 0).
SystemPowerState readSystemPowerState(TelemetrySources& sources, TelemetryReadOptions options = {},
                                      const Clock& clock = systemClock());

}  // namespace pylonix
