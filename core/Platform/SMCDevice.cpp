#include "Platform/SMCDevice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "Utilities/RepeatedNames.h"
#include "Utilities/Utf8.h"

namespace pylonix {
namespace {

std::string resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result = real;
    std::free(real);
    return result;
}

}  // namespace

// The chips, fans and temperatures as last found, with their files open; shared by a
// device's connections, so a reconnection costs no walk.
class HwmonSMCDevice::Tree {
    // Nested rather than file-local: this class has external linkage, and members of file-local
    // types would make it differ between translation units (GCC warns once files build in batches).
    struct Chip {
        std::string dir;         // ends with '/'
        std::string name;
        std::string devicePath;  // resolved device directory: stable across boots, orders equal names
        sysfs::AttributeFile powerState;  // closed when the device has no power state
        bool canSleep = false;
        bool asleep = false;  // as of the start of the current reading pass
    };

    struct TemperatureSource {
        sysfs::AttributeFile input;
        std::size_t chip = 0;
    };

    struct FanSource {
        sysfs::AttributeFile input, min, max;  // closed where the chip lacks the attribute
        std::size_t chip = 0;
        std::string label;  // empty where the chip names it not
    };

    // Lets the key table be searched with a string_view, without building a string per read.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

public:
    Tree(sysfs::Root root, const Clock& clock) : root_(std::move(root)), rediscovery_(clock) {}

    std::mutex mutex;

    // Looks at the chips again when due; whether there are any.
    bool refresh() {
        if (rediscovery_.due()) discover();
        return !chips_.empty();
    }

    // A pass starts: the tree when due, then each chip's power state once, rather than per key.
    void startPass() {
        refresh();
        bool changed = false;
        for (auto& chip : chips_) {
            if (!chip.canSleep) continue;
            const auto state = chip.powerState.text();
            noteFailure(chip.powerState);
            const bool asleep = state && *state != "D0";
            changed = changed || asleep != chip.asleep;
            chip.asleep = asleep;
        }
        // The F<i> keys name the fans of awake chips: they change only with a chip's sleep.
        if (changed) listAwakeFans();
    }

    std::size_t awakeFanCount() const { return awakeFans_.size(); }
    std::string fanLabel(std::size_t index) const { return index < awakeFans_.size() ? awakeFans_[index]->label : ""; }
    const std::vector<SMCLabelledKey>& temperatureKeys() const { return temperatureKeys_; }
    std::uint64_t version() const { return version_; }

    struct Value {
        const sysfs::AttributeFile* file = nullptr;  // null for unknown keys
        bool fan = false;  // RPM rather than millidegrees C
        bool asleep = false;
    };
    Value value(std::string_view key) const {
        if (const auto fanKey = parseFanKey(key)) {
            const auto& [index, attribute] = *fanKey;
            if (index >= awakeFans_.size()) return {};
            const FanSource& source = *awakeFans_[index];
            const sysfs::AttributeFile& file = attribute == 0 ? source.input : attribute == 1 ? source.min : source.max;
            if (!file.isOpen()) return {};
            return {&file, true, chips_[source.chip].asleep};
        }
        const auto found = temperatureIndexes_.find(key);
        if (found == temperatureIndexes_.end()) return {};
        const TemperatureSource& source = temperatures_[found->second];
        return {&source.input, false, chips_[source.chip].asleep};
    }

    // A file that was there at the last look and fails now belongs to a chip that went.
    void noteFailure(const sysfs::AttributeFile& file) {
        if (file.failed()) rediscovery_.readFailed();
    }

private:
    // "F<i>Ac" / "F<i>Mn" / "F<i>Mx" -> (i, 0 / 1 / 2).
    static std::optional<std::pair<std::size_t, std::size_t>> parseFanKey(std::string_view key) {
        if (key.size() < 4 || key.front() != 'F') return std::nullopt;
        static constexpr std::string_view kAttributes[] = {"Ac", "Mn", "Mx"};
        const auto attribute = std::find(std::begin(kAttributes), std::end(kAttributes), key.substr(key.size() - 2));
        if (attribute == std::end(kAttributes)) return std::nullopt;
        const auto index = sysfs::indexedName(key.substr(0, key.size() - 2), "F");
        if (!index || *index > smcMaxFans) return std::nullopt;
        return std::pair{static_cast<std::size_t>(*index), static_cast<std::size_t>(attribute - std::begin(kAttributes))};
    }

    void listAwakeFans() {
        awakeFans_.clear();
        for (const auto& fan : fans_)
            if (!chips_[fan.chip].asleep) awakeFans_.push_back(&fan);
        ++version_;
    }

    void discover() {
        rediscovery_.walkStarts();
        chips_.clear();
        fans_.clear();
        awakeFans_.clear();
        temperatures_.clear();
        temperatureIndexes_.clear();
        temperatureKeys_.clear();
        const std::string classDir = root_.path("sys/class/hwmon/");
        for (const auto& entry : rediscovery_.list(classDir)) {
            Chip chip;
            chip.dir = classDir + entry + "/";
            chip.name = repairUtf8(sysfs::readText(chip.dir + "name").value_or(entry));
            chip.canSleep = sysfs::exists(chip.dir + "device/power_state");
            if (chip.canSleep) chip.powerState = sysfs::AttributeFile(chip.dir + "device/power_state");
            chips_.push_back(std::move(chip));
        }
        // Only chips that share a name need their devices to tell them apart; resolving a path
        // looks at each of its parts.
        std::unordered_map<std::string_view, int> chipsNamed;
        for (const auto& chip : chips_) ++chipsNamed[chip.name];
        for (auto& chip : chips_) {
            if (chipsNamed[chip.name] < 2) continue;
            chip.devicePath = resolved(chip.dir + "device");
            if (chip.devicePath.empty()) chip.devicePath = resolved(chip.dir);
        }
        // Devices that can sleep go last, so waking one does not renumber the other fans.
        std::stable_sort(chips_.begin(), chips_.end(), [](const Chip& a, const Chip& b) {
            if (a.canSleep != b.canSleep) return !a.canSleep;
            if (a.name != b.name) return a.name < b.name;
            return sysfs::naturalLess(a.devicePath, b.devicePath);
        });
        RepeatedNames keys;
        for (std::size_t chip = 0; chip < chips_.size(); ++chip) {
            const std::string& dir = chips_[chip].dir;
            for (const auto& entry : rediscovery_.list(dir)) {
                if (const auto index = sysfs::indexedName(entry, "fan", "_input")) {
                    const std::string base = dir + "fan" + std::to_string(*index);
                    // Labels come from firmware and need not be valid text.
                    fans_.push_back({sysfs::AttributeFile(base + "_input"), sysfs::AttributeFile(base + "_min"),
                                     sysfs::AttributeFile(base + "_max"), chip,
                                     repairUtf8(sysfs::readText(base + "_label").value_or(""))});
                } else if (const auto tempIndex = sysfs::indexedName(entry, "temp", "_input")) {
                    addTemperature(chip, *tempIndex, keys);
                }
            }
        }
        listAwakeFans();
    }

    // `keys` numbers the repeated labels.
    void addTemperature(std::size_t chipIndex, int index, RepeatedNames& keys) {
        const Chip& chip = chips_[chipIndex];
        const std::string base = chip.dir + "temp" + std::to_string(index);
        const auto label = sysfs::readText(base + "_label");
        // Labels come from firmware tables and need not be valid text.
        const std::string shown =
            label && !label->empty() ? repairUtf8(*label) : chip.name + " temp" + std::to_string(index);
        const std::string labelled = chip.name + ":" + shown;
        // Two chips of the same kind (two packages, two drives) repeat labels; the later ones are
        // numbered in device order, which does not change between boots.
        std::string key = keys.unique(labelled, [&](const std::string& k) { return temperatureIndexes_.contains(k); });
        temperatureIndexes_.emplace(key, temperatures_.size());
        temperatures_.push_back({sysfs::AttributeFile(base + "_input"), chipIndex});
        temperatureKeys_.push_back({std::move(key), shown});
    }

    sysfs::Root root_;
    sysfs::Rediscovery rediscovery_;
    std::vector<Chip> chips_;
    std::vector<FanSource> fans_;  // not resized between walks: awakeFans_ points into it
    std::vector<const FanSource*> awakeFans_;
    std::vector<TemperatureSource> temperatures_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> temperatureIndexes_;  // key -> place
    std::vector<SMCLabelledKey> temperatureKeys_;
    std::uint64_t version_ = 0;
};

namespace {

class HwmonSMCConnection final : public SMCConnection {
public:
    explicit HwmonSMCConnection(std::shared_ptr<HwmonSMCDevice::Tree> tree) : tree_(std::move(tree)) {}

    // Only the read touches the chip's files: key information comes from what was found.
    std::optional<SMCKeyInfo> keyInfo(std::string_view key) override {
        std::lock_guard lock(tree_->mutex);
        if (key == "FNum") {
            // A fan pass starts here: the count decides which fan the F<i> keys name until it
            // is read again.
            tree_->startPass();
            return SMCKeyInfo{1, smcTypeCode("ui8 ")};
        }
        if (tree_->value(key).file != nullptr) return SMCKeyInfo{4, smcTypeCode("flt ")};
        return std::nullopt;
    }

    std::optional<SMCValueBytes> readKey(std::string_view key, std::uint32_t dataSize) override {
        std::lock_guard lock(tree_->mutex);
        if (key == "FNum") {
            if (dataSize != 1) return std::nullopt;
            SMCValueBytes bytes{};
            bytes[0] = static_cast<std::uint8_t>(std::min<size_t>(tree_->awakeFanCount(), smcMaxFans));
            return bytes;
        }
        if (dataSize != 4) return std::nullopt;
        const auto found = number(tree_->value(key));
        if (!found) return std::nullopt;
        SMCValueBytes bytes{};
        std::memcpy(bytes.data(), &*found, sizeof *found);
        return bytes;
    }

    // A temperature pass starts here.
    const std::vector<SMCLabelledKey>& temperatureKeys() override {
        std::lock_guard lock(tree_->mutex);
        tree_->startPass();
        return tree_->temperatureKeys();
    }

    std::uint64_t keySetVersion() override {
        std::lock_guard lock(tree_->mutex);
        return tree_->version();
    }

    std::string fanLabel(int index) override {
        std::lock_guard lock(tree_->mutex);
        return index < 0 ? "" : tree_->fanLabel(static_cast<std::size_t>(index));
    }

private:
    // A fan's RPM or a temperature's degrees C, as the "flt " value holds it.
    std::optional<float> number(const HwmonSMCDevice::Tree::Value& value) {
        if (value.file == nullptr || value.asleep) return std::nullopt;
        const auto raw = value.file->integer();
        tree_->noteFailure(*value.file);
        // Fan speeds are never negative: such a reading is a fault, not a speed.
        if (!raw || (value.fan && *raw < 0)) return std::nullopt;
        return static_cast<float>(static_cast<double>(*raw) * (value.fan ? 1.0 : 0.001));
    }

    std::shared_ptr<HwmonSMCDevice::Tree> tree_;
};

}  // namespace

HwmonSMCDevice::HwmonSMCDevice(const std::filesystem::path& root, const Clock& clock)
    : tree_(std::make_shared<Tree>(sysfs::Root(root), clock)) {}

HwmonSMCDevice::~HwmonSMCDevice() = default;

std::unique_ptr<SMCConnection> HwmonSMCDevice::open() const {
    std::lock_guard lock(tree_->mutex);
    if (!tree_->refresh()) return nullptr;
    return std::make_unique<HwmonSMCConnection>(tree_);
}

}  // namespace pylonix
