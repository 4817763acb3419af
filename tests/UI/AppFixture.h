#pragma once
// The app's object graph over a temporary settings file and session store, a
// scripted launch-at-login service and the laptop fixture tree, on a manual
// clock; a recording's process ticks read nothing.
#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Engine/LiveTelemetrySources.h"
#include "Shared/LoginItemService.h"
#include "UI/Services/AppSettings.h"
#include "UI/PylonixApp.h"
#include "support/ManualClock.h"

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
    std::optional<PowerMetrics> readSiliconPower(std::stop_token) override { return std::nullopt; }
    bool hasSiliconPowerCounters() override { return false; }
    std::vector<FanInfo> readFans() override { return inner_.readFans(); }
    std::vector<TemperatureSensor> readSMCTemperatures() override { return inner_.readSMCTemperatures(); }
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token) override { return {}; }
    std::vector<TemperatureSensor> readHIDTemperatures() override { return {}; }
    std::vector<NetworkInterfaceStats> readInterfaces() override { return inner_.readInterfaces(); }

private:
    LiveTelemetrySources inner_;
    ManualClock& clock_;
    double readCost_;
};

// A recording's process ticks without reading this machine.
inline RecorderReads quietReads() {
    return {[](std::stop_token) { return std::vector<ProcessActivityInfo>{}; }};
}

// Moves the manual clock a second at a time, so the engine's and the
// recording loop's sleeps end, until `done` holds (at most 30 s of it).
inline bool advanceUntil(ManualClock& clock, const std::function<bool()>& done) {
    for (int step = 0; step < 30 && !done(); ++step) {
        clock.advanceSeconds(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!done() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

class AppFixture : public ::testing::Test {
protected:
    // Builds the app over settings holding `general` (INI lines).
    // The session store lives in this test's folder: a second app built by
    // the same test opens the same store, as a restart would.
    PylonixApp& makeApp(const QByteArray& general = {}, double readCost = 0) {
        qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
        // A new file each time: QSettings caches a file it has read.
        const QString path = dir_.filePath(QString("Pylonix-%1.conf").arg(++files_));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[General]\n" + general);
        file.close();
        settings_ = std::make_unique<AppSettings>(path);
        app_ = std::make_unique<PylonixApp>(*settings_, loginItems_, std::make_unique<TimedSources>(clock_, readCost),
                                            clock_, quietReads());
        return *app_;
    }
    QString dataHome() const { return dir_.filePath("data"); }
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
    int files_ = 0;
    ManualClock clock_;
    FakeLoginItems loginItems_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<PylonixApp> app_;
};

}  // namespace pylonix::testing
