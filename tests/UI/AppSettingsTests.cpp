/*
 * Tests AppSettings against settings files written by hand: the defaults when keys are missing,
 * how loose or invalid stored text is read, and which setters announce a change and write it to
 * the file. Each test writes a fresh file through AppSettingsFile::write and builds AppSettings
 * over its path. A second instance over the same path then shows what was persisted.
 */
#include "UI/Services/AppSettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pylonix {
namespace {

using Key = AppSettings::Key;

// A settings file written by hand, as a user or another version may leave it.
class AppSettingsFile : public ::testing::Test {
protected:
    // A new file each time: QSettings caches a file it has read and may miss
    // a rewrite of the same size within its time stamp's resolution.
    QString write(const QByteArray& general) {
        // The counter gives each call its own path inside the fixture's temporary directory, which
        // QTemporaryDir removes along with the fixture.
        const QString path = dir_.filePath(QString("Pylonix-%1.conf").arg(++files_));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("[General]\n" + general);
        // QFile closes the file when it goes out of scope, before the caller builds AppSettings
        // over the path.
        return path;
    }
    QTemporaryDir dir_;
    int files_ = 0;
};

TEST_F(AppSettingsFile, DefaultsWhenNothingIsStored) {
    AppSettings settings(write(""));
    EXPECT_EQ(settings.refreshInterval(), 2.0);
    EXPECT_EQ(settings.menuGraphMode(), "power");
    for (Key key : {Key::lowImpactMode, Key::useFahrenheit, Key::showAdvancedMetrics, Key::proTelemetryEnabled})
        EXPECT_FALSE(settings.flag(key)) << settings.name(key).toStdString();
    for (Key key : {Key::showTemperatureHighlights, Key::showBattery, Key::showPower, Key::showThermal, Key::showFans,
                    Key::showSensors, Key::showNetwork})
        EXPECT_TRUE(settings.flag(key)) << settings.name(key).toStdString();
}

// Any finite number reads as stored, including -3 and 75, and surrounding spaces are trimmed.
// Text, an empty value, nan, the infinities, the overflowing 1e999, a decimal comma and a trailing
// unit all read as the default 2.0.
TEST_F(AppSettingsFile, IntervalsThatAreNotFiniteNumbersReadAsTheDefault) {
    const struct {
        const char* stored;
        double expected;
    } cases[] = {
        {"0.74", 0.74}, {"75", 75},   {"-3", -3},   {" 2.5 ", 2.5}, {"abc", 2.0}, {"", 2.0},
        {"nan", 2.0},   {"inf", 2.0}, {"-inf", 2.0}, {"1e999", 2.0}, {"2,5", 2.0}, {"5 s", 2.0},
    };
    for (const auto& c : cases) {
        AppSettings settings(write(QByteArray("refreshInterval=") + c.stored + "\n"));
        EXPECT_EQ(settings.refreshInterval(), c.expected) << c.stored;
    }
}

// Only true in any letter case, 1, false and 0 are read. Anything else, such as yes or 2, reads as
// each switch's default, which is why the two keys differ on those rows.
TEST_F(AppSettingsFile, SwitchesReadOnlyClearValues) {
    const struct {
        const char* stored;
        bool lowImpact;    // default false
        bool showNetwork;  // default true
    } cases[] = {
        {"true", true, true},  {"false", false, false}, {"TRUE", true, true},   {"1", true, true},
        {"0", false, false},   {"yes", false, true},    {"", false, true},      {"2", false, true},
    };
    for (const auto& c : cases) {
        AppSettings settings(write(QByteArray("lowImpactMode=") + c.stored + "\nshowNetwork=" + c.stored + "\n"));
        EXPECT_EQ(settings.lowImpactMode(), c.lowImpact) << c.stored;
        EXPECT_EQ(settings.showNetwork(), c.showNetwork) << c.stored;
    }
}

// Setters that leave the read value unchanged emit nothing. Here 2.0 already reads as 2.0 over the
// unreadable text, NaN is refused, and showNetwork is already true. Each real change emits changed
// once with its key, in call order.
TEST_F(AppSettingsFile, AnnouncesOnlyChangesAndPersistsAtOnce) {
    const QString path = write("refreshInterval=abc\nmenuGraphMode=Network\n");
    AppSettings settings(path);
    EXPECT_EQ(settings.menuGraphMode(), "Network");  // kept as stored; readers map it
    QSignalSpy spy(&settings, &AppSettings::changed);

    settings.setRefreshInterval(2.0);  // reads as 2.0 already: no change, but the garbage is gone
    settings.setRefreshInterval(std::nan(""));
    settings.setFlag(Key::showNetwork, true);
    EXPECT_EQ(spy.count(), 0);

    settings.setRefreshInterval(2.5);
    settings.setFlag(Key::useFahrenheit, true);
    settings.setMenuGraphMode("temperature");
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].value<Key>(), Key::refreshInterval);
    EXPECT_EQ(spy[1][0].value<Key>(), Key::useFahrenheit);
    EXPECT_EQ(spy[2][0].value<Key>(), Key::menuGraphMode);

    // A new instance over the same path sees every value set above, so each setter has written to
    // the file by then.
    AppSettings reread(path);
    EXPECT_EQ(reread.refreshInterval(), 2.5);
    EXPECT_TRUE(reread.useFahrenheit());
    EXPECT_EQ(reread.menuGraphMode(), "temperature");
}

}  // namespace
}  // namespace pylonix
