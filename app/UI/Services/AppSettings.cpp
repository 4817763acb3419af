/*
 * Keeps the user's settings in an INI file through QSettings, under key names taken from the Key
 * enum. Each setter reads the old value, writes and syncs at once, then emits changed only when
 * the value as read back differs. Reads parse the stored text and fall back to the defaults.
 */
#include "UI/Services/AppSettings.h"

#include <QMetaEnum>

#include <cmath>

namespace pylonix {

AppSettings::AppSettings(QObject* parent)
    : QObject(parent), settings_(QSettings::IniFormat, QSettings::UserScope, "Pylonix", "Pylonix") {}

AppSettings::AppSettings(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(filePath, QSettings::IniFormat) {}

// Q_ENUM makes the enumerator's spelling the key name, so renaming an enumerator moves its setting
// to a new key.
QString AppSettings::name(Key key) { return QString::fromLatin1(QMetaEnum::fromType<Key>().valueToKey(int(key))); }

bool AppSettings::isBool(Key key) { return key != Key::refreshInterval && key != Key::menuGraphMode; }

bool AppSettings::defaultBool(Key key) {
    switch (key) {
        case Key::lowImpactMode:
        case Key::useFahrenheit:
        case Key::showAdvancedMetrics:
        case Key::proTelemetryEnabled: return false;
        default: return true;
    }
}

double AppSettings::refreshInterval() const {
    // The file holds text: a number that reads as one, else the default.
    bool ok = false;
    // For example, " 2.5 " reads as 2.5 and "abc" as 2.0; a parsed NaN or infinity also falls
    // back.
    const double value = settings_.value(name(Key::refreshInterval)).toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultRefreshInterval;
}

void AppSettings::setRefreshInterval(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double before = refreshInterval();
    store(Key::refreshInterval, seconds);
    // Compared as read back, so storing the same number again emits nothing.
    if (refreshInterval() != before) emit changed(Key::refreshInterval);
}

bool AppSettings::flag(Key key) const {
    const QString text = settings_.value(name(key)).toString().trimmed().toLower();
    // Only true, false, 1 or 0 (in any case) count; any other text, or none, gives the key's
    // default.
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
    return defaultBool(key);
}

void AppSettings::setFlag(Key key, bool on) {
    if (!isBool(key)) return;
    const bool before = flag(key);
    store(key, on);
    if (on != before) emit changed(key);
}

QString AppSettings::menuGraphMode() const {
    const QVariant value = settings_.value(name(Key::menuGraphMode));
    return value.isValid() ? value.toString() : defaultMenuGraphMode;
}

void AppSettings::setMenuGraphMode(const QString& mode) {
    const QString before = menuGraphMode();
    store(Key::menuGraphMode, mode);
    if (mode != before) emit changed(Key::menuGraphMode);
}

// Written at once, so a crash loses no choice and the file never keeps a
// garbage value beside a good one.
void AppSettings::store(Key key, const QVariant& value) {
    settings_.setValue(name(key), value);
    settings_.sync();
}

}  // namespace pylonix
