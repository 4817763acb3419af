/*
 * Converts a Date to a local QDateTime through milliseconds since the epoch, then formats it with
 * the default locale's own patterns, minus the weekday or the seconds.
 */
#include "UI/Components/DateTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace pylonix::dashboard {

namespace {

QDateTime localDateTime(Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}

}  // namespace

QString dateText(Date date) {
    // Removes the weekday together with a following comma or period and any spaces: "dddd, MMMM d,
    // yyyy" becomes "MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    QString pattern = QLocale().dateFormat(QLocale::LongFormat);
    pattern.remove(weekday);
    return QLocale().toString(localDateTime(date).date(), pattern.trimmed());
}

QString timeOfDayText(Date date) {
    // Some locales' short format (the C locale's among them) carries
    // seconds: they are left out.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    const QLocale locale;
    const QString pattern = locale.timeFormat(QLocale::ShortFormat).remove(seconds);
    return locale.toString(localDateTime(date).time(), pattern);
}

}  // namespace pylonix::dashboard
