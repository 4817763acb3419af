// Frames of `pylonix monitor` (or one `pylonix status`) over a copy of a fake tree whose
// readings move between frames, on a clock that moves only by the program's own sleeps and a
// second a frame: the same tree gives the same bytes at every run, so two builds' outputs can
// be compared (bench/monitor-frames-compare).
// Usage: pylonix_monitor_frames <tree copy> monitor|status <frames> [json] [nocolor]
// The tree copy is written: counters, temperatures, energies and the battery's values move at
// twice a frame (before it and in its energy window), and the third interface of the device
// table is gone in frames 3 and 4.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CLI/Commands/MonitorCommand.h"
#include "CLI/Commands/StatusCommand.h"
#include "Engine/LiveTelemetrySources.h"

namespace {
namespace fs = std::filesystem;
using namespace pylonix;

class SteppingClock final : public Clock {
public:
    std::function<void()> onSleep;

    Date wallNow() const override {
        std::lock_guard lock(mutex_);
        return Date{std::chrono::seconds(1'800'000'000)} + std::chrono::duration_cast<Date::duration>(now_);
    }
    std::chrono::nanoseconds monotonicNow() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    std::chrono::nanoseconds continuousNow() const override { return monotonicNow(); }
    bool sleepUntil(std::chrono::nanoseconds deadline, std::stop_token stop) const override {
        if (stop.stop_requested()) return false;
        if (onSleep) onSleep();
        std::lock_guard lock(mutex_);
        if (deadline > now_) now_ = deadline;
        return true;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

private:
    mutable std::mutex mutex_;
    mutable std::chrono::nanoseconds now_{std::chrono::seconds(1000)};
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file whose numbers move, with its first text.
struct Moving {
    fs::path path;
    std::string original;
};

bool moves(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string text = path.string();
    if (text.ends_with("proc/net/dev")) return true;
    if (text.find("power_supply") != std::string::npos)
        for (std::string_view n : {"uevent", "capacity", "energy_now", "charge_now", "power_now", "current_now",
                                   "voltage_now", "temp", "cycle_count"})
            if (name == n) return true;
    if (name == "energy_uj" || name == "temp") return true;
    return name.ends_with("_input") && (name.starts_with("temp") || name.starts_with("fan") || name.starts_with("power"));
}

// `value` at frame `step`: capacities fall, temperatures swing, everything else grows.
long long moved(std::string_view key, long long value, int step, int index) {
    const auto has = [&](std::string_view part) {
        return key.find(part) != std::string_view::npos;
    };
    if (has("PRESENT") || has("ONLINE")) return value;
    if (has("capacity") || has("CAPACITY")) return value > step ? value - step : 0;
    if (has("temp") || has("TEMP")) return value + (step % 5) * 731 - 1200 + index * 7;
    return value + static_cast<long long>(step) * (value / 40 + 1 + index * 977);
}

// The text of `file` at frame `step`: each run of digits after '=' or a blank (not inside a
// name such as "veth3f2a1b9") moved.
std::string movedText(const Moving& file, int step) {
    const std::string& in = file.original;
    const bool table = file.path.string().ends_with("proc/net/dev");
    std::string out;
    std::string key = file.path.filename().string();
    int index = 0;
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (c >= '0' && c <= '9' && (i == 0 || in[i - 1] == ' ' || in[i - 1] == '=' || in[i - 1] == ':')) {
            std::size_t end = i;
            while (end < in.size() && in[end] >= '0' && in[end] <= '9') ++end;
            if (end < in.size() && in[end] != ' ' && in[end] != '\n') {  // part of a word
                out.append(in, i, end - i);
                i = end;
                continue;
            }
            if (in.rfind('=', i) != std::string::npos && !table) {
                const auto lineStart = in.rfind('\n', i) == std::string::npos ? 0 : in.rfind('\n', i) + 1;
                key = in.substr(lineStart, i - lineStart);
            }
            out += std::to_string(moved(key, std::stoll(in.substr(i, end - i)), step, index++));
            i = end;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    if (!table || step < 5 || step > 8) return out;
    // The third interface's row (two title lines first) is gone.
    std::string kept;
    std::istringstream lines(out);
    int line = 0;
    for (std::string text; std::getline(lines, text); ++line)
        if (line != 4) kept += text + '\n';
    return kept;
}

// The machine's sources, with the tree moved one frame on before each frame's first read.
class MovingSources final : public TelemetrySources {
public:
    MovingSources(const fs::path& root, SteppingClock& clock) : clock_(clock), live_(root, clock) {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && moves(entry.path())) files_.push_back({entry.path(), readFile(entry.path())});
        clock_.onSleep = [this] { move(); };
    }

    std::optional<BatteryInfo> readBattery() override {
        clock_.advance(std::chrono::seconds(1));
        move();
        return live_.readBattery();
    }
    ThermalInfo readThermal() override { return live_.readThermal(); }
    std::optional<PowerMetrics> readSiliconPower(std::stop_token stop) override { return live_.readSiliconPower(stop); }
    void measurePowerBetweenReads() override { live_.measurePowerBetweenReads(); }
    bool siliconPowerNeedsReadAccess() override { return live_.siliconPowerNeedsReadAccess(); }
    std::vector<FanInfo> readFans() override { return live_.readFans(); }
    std::vector<TemperatureSensor> readSMCTemperatures() override { return live_.readSMCTemperatures(); }
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token stop) override {
        return live_.readHelperTemperatures(stop);
    }
    std::vector<TemperatureSensor> readHIDTemperatures() override { return live_.readHIDTemperatures(); }
    std::vector<NetworkInterfaceStats> readInterfaces() override { return live_.readInterfaces(); }
    void readFansInto(std::vector<FanInfo>& fans) override { live_.readFansInto(fans); }
    void readSMCTemperaturesInto(std::vector<TemperatureSensor>& sensors) override { live_.readSMCTemperaturesInto(sensors); }
    void readInterfacesInto(std::vector<NetworkInterfaceStats>& interfaces) override { live_.readInterfacesInto(interfaces); }

private:
    void move() {
        ++step_;
        for (const auto& file : files_) std::ofstream(file.path, std::ios::binary | std::ios::trunc) << movedText(file, step_);
    }

    SteppingClock& clock_;
    LiveTelemetrySources live_;
    std::vector<Moving> files_;
    int step_ = 0;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <tree copy> monitor|status <frames> [json] [nocolor]\n", argv[0]);
        return 2;
    }
    bool json = false;
    bool noColor = false;
    for (int i = 4; i < argc; ++i) {
        json = json || std::string_view(argv[i]) == "json";
        noColor = noColor || std::string_view(argv[i]) == "nocolor";
    }
    SteppingClock clock;
    MovingSources sources(argv[1], clock);
    const CLIRunner::Options options{.json = json, .noColor = noColor, .interval = 0.001};
    if (std::string_view(argv[2]) == "status") return StatusCommand(options).run(sources);
    return MonitorCommand(options).run(sources, clock, std::atoi(argv[3]));
}
