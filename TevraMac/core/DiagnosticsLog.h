#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <mutex>

namespace tevra {

// The in-memory diagnostics log: the newest lines, each an ISO 8601 UTC time stamp, one
// blank and the redacted text. Append from any thread; `changed` tells views.
class DiagnosticsLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 500;
    using Clock = std::function<QDateTime()>;

    explicit DiagnosticsLog(QObject* parent = nullptr, Clock clock = {});

    void append(const QString& text);
    QStringList lines() const;

signals:
    // After every change: once for the new line, once more when old lines were dropped.
    void changed();

private:
    Clock clock_;
    mutable std::mutex mutex_;
    QStringList lines_;
};

} // namespace tevra
