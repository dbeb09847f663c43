#include "DiagnosticsLog.h"

#include "LogRedactor.h"

namespace tevra {

DiagnosticsLog::DiagnosticsLog(QObject* parent, Clock clock)
    : QObject(parent),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

void DiagnosticsLog::append(const QString& text) {
    // Only the text is redacted; the stamp is added afterwards.
    const QString line =
        clock_().toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + LogRedactor::redact(text);
    bool trimmed = false;
    {
        std::lock_guard lock(mutex_);
        lines_.append(line);
        if (lines_.size() > kMaxLines) {
            lines_.remove(0, lines_.size() - kMaxLines);
            trimmed = true;
        }
    }
    emit changed();
    if (trimmed)
        emit changed();
}

QStringList DiagnosticsLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

} // namespace tevra
