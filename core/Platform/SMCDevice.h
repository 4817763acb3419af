#pragma once
// The system management controller's key store: key information (data size and type) and key
// reads returning the raw value bytes, plus the enumeration of temperature keys with labels.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SysfsFiles.h"
#include "Utilities/Clock.h"

namespace pylonix {

// A four-character type code, first character in the most significant byte ("flt ", "ui8 ").
constexpr std::uint32_t smcTypeCode(std::string_view type) {
    std::uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) code = (code << 8) | (i < type.size() ? static_cast<unsigned char>(type[i]) : 0u);
    return code;
}

// The most fans a controller reports: a larger "FNum" is taken for a fault and lists none.
constexpr int smcMaxFans = 15;

struct SMCKeyInfo {
    std::uint32_t dataSize = 0;
    std::uint32_t dataType = 0;
};

using SMCValueBytes = std::array<std::uint8_t, 32>;

// The value of a key of type "flt ": a float in the host's byte order.
inline float smcFloat(const SMCValueBytes& bytes) {
    float value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

struct SMCLabelledKey {
    std::string key;
    std::string label;  // the name a user should see
};

// One open connection to the controller. Used by one caller at a time.
class SMCConnection {
public:
    virtual ~SMCConnection() = default;
    virtual std::optional<SMCKeyInfo> keyInfo(std::string_view key) = 0;
    // The 32-byte value field of a key read with the data size from keyInfo.
    virtual std::optional<SMCValueBytes> readKey(std::string_view key, std::uint32_t dataSize) = 0;
    // Temperature keys beyond the well-known ones, in a stable order; the list stays valid
    // while the connection lives. Asked for at the start of every temperature pass (as "FNum"
    // is read at the start of every fan pass), so a connection may refresh what it keeps per
    // pass here.
    virtual const std::vector<SMCLabelledKey>& temperatureKeys() = 0;
    // Changes whenever keyInfo() may answer differently or temperatureKeys() may list other
    // keys (the keys were looked for again, a device went to sleep or woke). While it stays the
    // same a caller may keep their answers. Asked once a pass has started.
    virtual std::uint64_t keySetVersion() = 0;
    // The name the machine gives fan `index` (as the F<i> keys count the fans), empty when it
    // gives none.
    virtual std::string fanLabel(int /*index*/) { return {}; }
};

class SMCDevice {
public:
    virtual ~SMCDevice() = default;
    // A new connection, or null when there is no controller to talk to.
    virtual std::unique_ptr<SMCConnection> open() const = 0;
};

// Linux: the hwmon chips under sys/class/hwmon stand in for the controller. Fans become the
// keys "FNum" and "F<i>Ac"/"F<i>Mn"/"F<i>Mx", named by their fan<n>_label; every temperature gets a key made of its chip's
// name and its label (stable across boots, unlike hwmon numbers). Values are "flt " in
// degrees C and RPM. Chips of a device that is asleep (power_state not D0, looked at once per
// pass) are not read, since reading them would wake it. A machine with more than smcMaxFans
// fans lists the first smcMaxFans. The chips, their fans and temperatures are found once (and
// looked for again on the Rediscovery schedule, at the start of a pass) and their files stay
// open; the device's connections share them, so opening one costs no walk. A device's
// connections are used by one caller at a time.
class HwmonSMCDevice final : public SMCDevice {
public:
    // `clock` must outlive the device.
    explicit HwmonSMCDevice(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    ~HwmonSMCDevice() override;
    std::unique_ptr<SMCConnection> open() const override;

    class Tree;

private:
    std::shared_ptr<Tree> tree_;
};

}  // namespace pylonix
