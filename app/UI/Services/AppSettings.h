#pragma once
// The user's settings, shared by key by every window. All writes go through
// this one object, so each change is announced once to every reader. Reads
// never trust the file: garbage, NaN and infinities read as the default.
#include <QObject>
#include <QSettings>
#include <QString>

namespace pylonix {

class AppSettings final : public QObject {
    Q_OBJECT

public:
    enum class Key {
        refreshInterval,            // double, seconds, 2.0
        lowImpactMode,              // false
        useFahrenheit,              // false
        showTemperatureHighlights,  // true
        showAdvancedMetrics,        // false
        proTelemetryEnabled,        // false
        menuGraphMode,              // text, "power"
        showBattery,                // the dashboard sections, all true
        showPower,
        showThermal,
        showFans,
        showSensors,
        showNetwork,
    };
    Q_ENUM(Key)

    static constexpr double defaultRefreshInterval = 2.0;
    static inline const QString defaultMenuGraphMode = QStringLiteral("power");

    // ~/.config/Pylonix/Pylonix.ini ($XDG_CONFIG_HOME when set).
    explicit AppSettings(QObject* parent = nullptr);
    // A file of its own (tests, screenshots).
    explicit AppSettings(const QString& filePath, QObject* parent = nullptr);

    // The key's name in the file, e.g. "refreshInterval".
    static QString name(Key key);
    static bool isBool(Key key);
    static bool defaultBool(Key key);

    // Not normalised to the 0.5 s grid: the windows and the start-up do that.
    double refreshInterval() const;
    // Non-finite values are refused.
    void setRefreshInterval(double seconds);

    // The switches (every key except refreshInterval and menuGraphMode).
    bool flag(Key key) const;
    void setFlag(Key key, bool on);

    bool lowImpactMode() const { return flag(Key::lowImpactMode); }
    bool useFahrenheit() const { return flag(Key::useFahrenheit); }
    bool showTemperatureHighlights() const { return flag(Key::showTemperatureHighlights); }
    bool showAdvancedMetrics() const { return flag(Key::showAdvancedMetrics); }
    bool proTelemetryEnabled() const { return flag(Key::proTelemetryEnabled); }
    bool showNetwork() const { return flag(Key::showNetwork); }

    // The stored text as it is; readers map unknown texts themselves.
    QString menuGraphMode() const;
    void setMenuGraphMode(const QString& mode);

    QString fileName() const { return settings_.fileName(); }

signals:
    // After a write that changed what the key reads as.
    void changed(pylonix::AppSettings::Key key);

private:
    void store(Key key, const QVariant& value);

    QSettings settings_;
};

}  // namespace pylonix
