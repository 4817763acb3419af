#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Models/FanInfo.h"
#include "Models/TemperatureSensor.h"
#include "Platform/SMCDevice.h"

namespace pylonix {

// Fan speeds and temperatures from the system management controller. Opens its connection on
// first use and keeps it; one caller at a time.
class SMCService final {
public:
    // `clock` (when the sources are looked for again) must outlive the reader.
    explicit SMCService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit SMCService(std::shared_ptr<const SMCDevice> device);

    std::vector<FanInfo> readFans();
    // Sorted by name.
    std::vector<TemperatureSensor> readTemperatures();
    // The same readings written over `fans` / `sensors`, whose storage and texts are reused.
    void readFans(std::vector<FanInfo>& fans);
    void readTemperatures(std::vector<TemperatureSensor>& sensors);

    struct TypedValue {
        SMCValueBytes bytes{};
        std::uint32_t size = 0;  // bytes used, 1...32
        std::uint32_t dataType = 0;
    };
    // A fan speed decoded from "flt " or "fpe2"; absent for other types and for a float that is
    // not finite or does not fit an int.
    static std::optional<int> decodeRPM(const TypedValue& value);
    // A temperature decoded from "flt " or an "sp" type; absent for other types.
    static std::optional<double> decodeTemperature(const TypedValue& value);

private:
    // What keyInfo() said of the keys a pass reads, kept while the connection's key set stays
    // the same, so a steady pass only reads values.
    struct KeyPlan {
        std::optional<std::uint64_t> version;
        struct Sensor {
            std::string key, name;
            SMCKeyInfo info;
        };
        std::optional<std::vector<Sensor>> temperatures;  // the keys that decode, in name order
        struct FanKey {
            bool asked = false;
            std::optional<SMCKeyInfo> info;
        };
        std::array<std::array<FanKey, 3>, 10> fans{};  // per fan 0...9: "Ac", "Mn", "Mx"
        std::vector<std::string> fanNames;  // of the fans counted when they were named
    };

    bool ensureConnection();
    void reconnect();
    // The key's information when it has a value of 1...32 bytes.
    std::optional<SMCKeyInfo> usableInfo(std::string_view key);
    std::optional<TypedValue> readValue(std::string_view key, SMCKeyInfo info);
    static TypedValue typedValue(const SMCValueBytes& bytes, SMCKeyInfo info);
    std::optional<TypedValue> readKeyTyped(std::string_view key);
    void keepPlanCurrent();
    std::optional<int> readFanRPM(int fan, std::size_t attribute);
    void nameFans(int fanCount);
    void buildFans(int fanCount, std::vector<FanInfo>& fans);
    void planTemperatures(const std::vector<SMCLabelledKey>& enumerated);
    void collectTemperatures(std::vector<TemperatureSensor>& sensors);

    std::shared_ptr<const SMCDevice> device_;
    std::unique_ptr<SMCConnection> connection_;
    KeyPlan plan_;
};

}  // namespace pylonix
