#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace tevra {

// The in-memory diagnostics log: the newest lines, each an ISO 8601 UTC time stamp, one
// blank and the redacted text, bounded in lines and in bytes. `append` redacts on the
// caller's thread; `post` hands the work to the log's own thread, so a flood of host output
// never waits on the redaction. `changed` tells views.
class DiagnosticsLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 500;
    // A line's text beyond this many UTF-16 units is cut, with a marker saying so.
    static constexpr qsizetype kMaxLineLength = 4096;
    // Only this much of a line is redacted (and so ever kept or shown); the cut above is
    // taken after the redaction, so no secret is cut in two where it could be recognised.
    static constexpr qsizetype kMaxRedactedLength = 65536;
    // All lines together, as held in memory (two bytes a UTF-16 unit).
    static constexpr qsizetype kMaxBytes = 1024 * 1024;
    // Posted lines waiting for their redaction; beyond it the oldest are dropped. Fewer than
    // kMaxLines, so the note of a drop is still in the log after the batch that follows it.
    static constexpr qsizetype kMaxWaiting = 400;
    using Clock = std::function<QDateTime()>;

    explicit DiagnosticsLog(QObject* parent = nullptr, Clock clock = {});
    ~DiagnosticsLog() override;

    // Appends one line now. Any thread.
    void append(const QString& text);
    // Queues one line from any thread without waiting for it: the log's own thread redacts
    // it and the log's thread (the one it lives in) appends it, a batch at a time (one
    // `changed` for the batch, one more when old lines went). Lines posted while the last
    // batch has not been appended yet wait; when more than kMaxWaiting wait, the oldest are
    // dropped, and one line "… N lines dropped" stands where they were.
    void post(const QString& text);
    // A `post` that can be kept by other threads: it does nothing once the log is gone.
    std::function<void(const QString&)> poster() const;

    QStringList lines() const;

    // The text as a log line holds it: redacted and cut to kMaxLineLength with a marker.
    static QString redactedLine(const QString& text);
    // The same for the start of a longer text of `length` units (at least its first
    // kMaxRedactedLength units).
    static QString redactedLine(const QString& head, qsizetype length);

signals:
    // After every change: once for the new line(s), once more when old lines were dropped.
    void changed();

private:
    struct Intake;
    // Stamped, finished lines; trims the oldest beyond the bounds.
    void store(const QStringList& finished);

    Clock clock_;
    mutable std::mutex mutex_;
    QStringList lines_;
    qsizetype bytes_ = 0;
    std::shared_ptr<Intake> intake_;
};

} // namespace tevra
