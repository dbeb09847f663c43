#include "ChatTime.h"

#include <algorithm>
#include <cmath>

namespace tevra {

namespace {

// The latest time a host can mean (the JavaScript date range, 8.64e15 ms, about year 275760).
// Larger times, infinity included, are clamped to it before they become integers.
constexpr double kLatestMs = 8.64e15;

QDateTime dateOf(double ms) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(std::min(ms, kLatestMs))));
}

} // namespace

QString ChatTime::listLabel(double ms, const QDateTime& now, const QCalendar& calendar,
                            const QLocale& locale) {
    if (!(ms > 0))
        return QString();
    const QDateTime date = dateOf(ms);
    const double deltaSeconds = std::abs(std::min(ms, kLatestMs) - double(now.toMSecsSinceEpoch())) / 1000.0;
    if (deltaSeconds < 60.0)
        return QStringLiteral("now");
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return locale.toString(date.toLocalTime().time(), QLocale::ShortFormat);
    const qint64 days = day.daysTo(today);
    if (days >= 1 && days <= 6)
        return locale.toString(day, QStringLiteral("ddd"), calendar);
    if (day.year(calendar) == today.year(calendar))
        return locale.toString(day, QStringLiteral("d MMM"), calendar);
    return locale.toString(day, QStringLiteral("d MMM yy"), calendar);
}

QString ChatTime::bubbleLabel(double ms, const QLocale& locale) {
    if (!(ms > 0))
        return QString();
    return locale.toString(dateOf(ms).toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace tevra
