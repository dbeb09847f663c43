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

// The locale's short time, without seconds where its short style has them (the C locale's
// is "HH:mm:ss"): a chat's time is to the minute.
QString shortTime(const QLocale& locale, const QTime& time) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u's') {
            // The seconds and the separator before them.
            while (i + 1 < format.size() && format[i + 1] == u's')
                ++i;
            if (!out.isEmpty() && (out.back() == u':' || out.back() == u'.'))
                out.chop(1);
            continue;
        }
        out.append(c);
    }
    return locale.toString(time, out);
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
        return shortTime(locale, date.toLocalTime().time());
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
    return shortTime(locale, dateOf(ms).toLocalTime().time());
}

} // namespace tevra
