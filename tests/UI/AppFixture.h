#pragma once
// The app's object graph over a temporary settings file, a scripted
// launch-at-login service and the laptop fixture tree, on a manual clock.
#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "App/LoginItemService.h"
#include "Services/LiveTelemetrySources.h"
#include "UI/AppSettings.h"
#include "UI/PylonixApp.h"
#include "Utilities/ManualClock.h"

namespace pylonix::testing {

class FakeLoginItems final : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    LoginItemStatus afterRegister = LoginItemStatus::enabled;
    std::optional<std::string> failure;

    LoginItemStatus status() const override { return current; }
    std::optional<std::string> registerApp() override {
        if (!failure) current = afterRegister;
        return failure;
    }
    std::optional<std::string> unregisterApp() override {
        if (!failure) current = LoginItemStatus::notRegistered;
        return failure;
    }
};

// The laptop fixture, with each read taking `readCost` seconds of the
// manual clock, so the poll utilisation is what the test wants.
class TimedSources final : public TelemetrySources {
public:
    TimedSources(ManualClock& clock, double readCost)
        : inner_(PYLONIX_FIXTURES_DIR "/sysfs-laptop"), clock_(clock), readCost_(readCost) {}

    std::optional<BatteryInfo> readBattery() override {
        clock_.advanceSeconds(readCost_);
        return inner_.readBattery();
    }
    ThermalInfo readThermal() override { return inner_.readThermal(); }
    std::optional<PowerMetrics> readSiliconPower() override { return std::nullopt; }
    std::vector<FanInfo> readFans() override { return inner_.readFans(); }
    std::vector<TemperatureSensor> readSMCTemperatures() override { return inner_.readSMCTemperatures(); }
    std::vector<TemperatureSensor> readHelperTemperatures() override { return {}; }
    std::vector<TemperatureSensor> readHIDTemperatures() override { return {}; }
    std::vector<NetworkInterfaceStats> readInterfaces() override { return inner_.readInterfaces(); }

private:
    LiveTelemetrySources inner_;
    ManualClock& clock_;
    double readCost_;
};

class AppFixture : public ::testing::Test {
protected:
    // Builds the app over settings holding `general` (INI lines).
    PylonixApp& makeApp(const QByteArray& general = {}, double readCost = 0) {
        const QString path = dir_.filePath("Pylonix.conf");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[General]\n" + general);
        file.close();
        settings_ = std::make_unique<AppSettings>(path);
        app_ = std::make_unique<PylonixApp>(*settings_, loginItems_, std::make_unique<TimedSources>(clock_, readCost),
                                            clock_);
        return *app_;
    }
    void TearDown() override {
        app_.reset();
        settings_.reset();
    }

    // Runs the event loop until `done` holds (or 5 s pass).
    static bool processUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    QTemporaryDir dir_;
    ManualClock clock_;
    FakeLoginItems loginItems_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<PylonixApp> app_;
};

}  // namespace pylonix::testing
