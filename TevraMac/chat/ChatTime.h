#pragma once

#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tevra {

// Time labels of chat rows and message bubbles. Times are ms since 1970; 0 or less shows nothing.
class ChatTime {
public:
    static QString listLabel(double ms, const QDateTime& now, const QCalendar& calendar,
                             const QLocale& locale);
    static QString bubbleLabel(double ms, const QLocale& locale);

private:
    ChatTime() = delete;
};

} // namespace tevra
