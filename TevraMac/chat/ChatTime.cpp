#include "ChatTime.h"

#include <cmath>

namespace tevra {

QString ChatTime::listLabel(double ms, const QDateTime& now, const QCalendar& calendar,
                            const QLocale& locale) {
    if (!(ms > 0))
        return QString();
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)));
    const double deltaSeconds = std::abs(double(date.toMSecsSinceEpoch() - now.toMSecsSinceEpoch())) / 1000.0;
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
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)));
    return locale.toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace tevra
