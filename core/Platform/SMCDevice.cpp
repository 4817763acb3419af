#include "Platform/SMCDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

struct Chip {
    std::string dir;         // ends with '/'
    std::string name;
    std::string devicePath;  // resolved device directory: stable across boots, orders equal names
    std::string powerStatePath;  // empty when the device has no power state
    bool asleep = false;         // as of the start of the current reading pass
};

struct TemperatureSource {
    std::string path;
    const Chip* chip = nullptr;
};

struct FanSource {
    std::string base;  // ".../fanN"
    const Chip* chip = nullptr;
};

std::string resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result = real;
    std::free(real);
    return result;
}

bool readAsleep(const Chip& chip) {
    if (chip.powerStatePath.empty()) return false;
    const auto state = sysfs::readText(chip.powerStatePath);
    return state && *state != "D0";
}

std::optional<SMCValueBytes> floatBytes(const std::string& path, double scale, bool allowNegative) {
    const auto raw = sysfs::readInteger(path);
    if (!raw || (!allowNegative && *raw < 0)) return std::nullopt;
    const auto value = static_cast<float>(static_cast<double>(*raw) * scale);
    SMCValueBytes bytes{};
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

class HwmonSMCConnection final : public SMCConnection {
public:
    explicit HwmonSMCConnection(std::vector<Chip> chips) : chips_(std::move(chips)) {
        std::unordered_map<std::string, int> nextNumbers;
        for (const auto& chip : chips_) {
            for (const auto& entry : sysfs::listDirectory(chip.dir)) {
                if (const auto index = sysfs::indexedName(entry, "fan", "_input")) {
                    fans_.push_back({chip.dir + "fan" + std::to_string(*index), &chip});
                } else if (const auto tempIndex = sysfs::indexedName(entry, "temp", "_input")) {
                    addTemperature(chip, *tempIndex, nextNumbers);
                }
            }
        }
        refreshAwakeFans();
    }

    // Only the read touches the chip's files: key information comes from what was listed.
    std::optional<SMCKeyInfo> keyInfo(std::string_view key) override {
        if (key == "FNum") {
            // A fan pass starts here: the count decides which fan the F<i> keys name until it
            // is read again.
            refreshAwakeFans();
            return SMCKeyInfo{1, smcTypeCode("ui8 ")};
        }
        if (valuePath(key)) return SMCKeyInfo{4, smcTypeCode("flt ")};
        return std::nullopt;
    }

    std::optional<SMCValueBytes> readKey(std::string_view key, std::uint32_t dataSize) override {
        if (key == "FNum") {
            if (dataSize != 1) return std::nullopt;
            SMCValueBytes bytes{};
            bytes[0] = static_cast<std::uint8_t>(std::min<size_t>(awakeFans_.size(), smcMaxFans));
            return bytes;
        }
        if (dataSize != 4) return std::nullopt;
        const auto path = valuePath(key);
        if (!path || path->chip->asleep) return std::nullopt;
        // Fan speeds are never negative: such a reading is a fault, not a speed.
        return path->fan ? floatBytes(path->file, 1.0, false) : floatBytes(path->file, 0.001, true);
    }

    // A temperature pass starts here.
    const std::vector<SMCLabelledKey>& temperatureKeys() override {
        refreshSleepStates();
        return temperatureKeys_;
    }

private:
    struct ValuePath {
        std::string file;
        bool fan = false;  // RPM, else millidegrees C
        const Chip* chip = nullptr;
    };

    // Each chip's power state once per pass, rather than once per key.
    void refreshSleepStates() {
        for (auto& chip : chips_) chip.asleep = readAsleep(chip);
    }

    void refreshAwakeFans() {
        refreshSleepStates();
        awakeFans_.clear();
        for (const auto& fan : fans_) {
            if (!fan.chip->asleep) awakeFans_.push_back(&fan);
        }
    }

    // The file behind a key; absent for unknown keys.
    std::optional<ValuePath> valuePath(std::string_view key) const {
        if (const auto fan = fanKey(key)) {
            const auto& [index, attribute] = *fan;
            if (index >= awakeFans_.size()) return std::nullopt;
            return ValuePath{awakeFans_[index]->base + attribute, true, awakeFans_[index]->chip};
        }
        const auto found = temperatures_.find(std::string(key));
        if (found == temperatures_.end()) return std::nullopt;
        return ValuePath{found->second.path, false, found->second.chip};
    }

    // "F<i>Ac" / "F<i>Mn" / "F<i>Mx" -> (i, hwmon attribute suffix).
    static std::optional<std::pair<size_t, const char*>> fanKey(std::string_view key) {
        if (key.size() < 4 || key.front() != 'F') return std::nullopt;
        const std::string_view suffix = key.substr(key.size() - 2);
        const char* attribute = suffix == "Ac" ? "_input" : suffix == "Mn" ? "_min" : suffix == "Mx" ? "_max" : nullptr;
        if (attribute == nullptr) return std::nullopt;
        const auto index = sysfs::indexedName(key.substr(0, key.size() - 2), "F");
        if (!index) return std::nullopt;
        return std::pair{static_cast<size_t>(*index), attribute};
    }

    // `nextNumbers` holds, per repeated label, the number to try next.
    void addTemperature(const Chip& chip, int index, std::unordered_map<std::string, int>& nextNumbers) {
        const std::string base = chip.dir + "temp" + std::to_string(index);
        const auto label = sysfs::readText(base + "_label");
        // Labels come from firmware tables and need not be valid text.
        const std::string shown =
            label && !label->empty() ? repairUtf8(*label) : chip.name + " temp" + std::to_string(index);
        const std::string labelled = chip.name + ":" + shown;
        // Two chips of the same kind (two packages, two drives) repeat labels; number the later
        // ones in device order, which does not change between boots. Numbering resumes where
        // the label's last one stopped, so thousands of repeats cost one pass.
        std::string key = labelled;
        if (temperatures_.contains(key)) {
            int& number = nextNumbers.try_emplace(labelled, 2).first->second;
            do key = labelled + "#" + std::to_string(number++);
            while (temperatures_.contains(key));
        }
        temperatures_.emplace(key, TemperatureSource{base + "_input", &chip});
        temperatureKeys_.push_back({std::move(key), shown});
    }

    // Never resized after construction: the sources point into it.
    std::vector<Chip> chips_;
    std::vector<FanSource> fans_;
    std::vector<const FanSource*> awakeFans_;
    std::unordered_map<std::string, TemperatureSource> temperatures_;
    std::vector<SMCLabelledKey> temperatureKeys_;
};

}  // namespace

HwmonSMCDevice::HwmonSMCDevice(const std::filesystem::path& root) : root_(root) {}

std::unique_ptr<SMCConnection> HwmonSMCDevice::open() const {
    const std::string classDir = root_.path("sys/class/hwmon/");
    std::vector<Chip> chips;
    for (const auto& entry : sysfs::listDirectory(classDir)) {
        Chip chip;
        chip.dir = classDir + entry + "/";
        chip.name = repairUtf8(sysfs::readText(chip.dir + "name").value_or(entry));
        chip.devicePath = resolved(chip.dir + "device");
        if (chip.devicePath.empty()) chip.devicePath = resolved(chip.dir);
        if (sysfs::exists(chip.dir + "device/power_state")) chip.powerStatePath = chip.dir + "device/power_state";
        chips.push_back(std::move(chip));
    }
    if (chips.empty()) return nullptr;
    // Devices that can sleep go last, so waking one does not renumber the other fans.
    std::stable_sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) {
        if (a.powerStatePath.empty() != b.powerStatePath.empty()) return a.powerStatePath.empty();
        if (a.name != b.name) return a.name < b.name;
        return sysfs::naturalLess(a.devicePath, b.devicePath);
    });
    return std::make_unique<HwmonSMCConnection>(std::move(chips));
}

}  // namespace pylonix
