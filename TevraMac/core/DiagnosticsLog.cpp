/*
 * Keeps a bounded list of redacted lines, fed directly by append() or through a queue by post(). A
 * posted text waits in the Intake, drain() redacts a whole batch on the worker, and store()
 * appends it on the log's thread, after which delivered() starts the next batch if more came in.
 * The `busy` flag keeps one batch under way at a time. Two mutexes divide the state: the Intake's
 * guards the queue, the log's own guards the finished lines.
 */
#include "DiagnosticsLog.h"

#include "LogRedactor.h"
#include "SerialQueue.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>

namespace tevra {

namespace {

// Posted text waiting for its redaction, all lines together.
constexpr qsizetype kMaxWaitingBytes = 4 * 1024 * 1024;

QString stamp(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate) + QLatin1Char(' ');
}

// `head` is the start of a text of `length` units, at most kMaxRedactedLength of it.
QString finish(const QString& head, qsizetype length) {
    QString line = LogRedactor::redact(head);
    // Both tests are needed: a text of 70000 units may shrink to a short line when its first 65536
    // are redacted, yet its end is missing and the marker must say so.
    if (line.size() <= DiagnosticsLog::kMaxLineLength && length == head.size())
        return line;
    qsizetype keep = std::min(line.size(), DiagnosticsLog::kMaxLineLength);
    if (keep > 0 && line[keep - 1].isHighSurrogate())
        --keep; // never half a character
    line.truncate(keep);
    return line + QStringLiteral(" \u2026 [line cut: %1 characters in all]").arg(length);
}

} // namespace

// Held by shared_ptr apart from the log, because queued work can outlive it. The mutex guards the
// queue, the drop count, `busy` and `owner`; `clock` is set in the log's constructor and then read
// without the lock.
struct DiagnosticsLog::Intake {
    struct Waiting {
        QDateTime time;
        QString head;
        qsizetype length = 0;
    };

    std::mutex mutex;
    std::deque<Waiting> waiting;
    qsizetype waitingBytes = 0;
    qint64 dropped = 0;
    QDateTime droppedAt;
    bool busy = false;               // a batch is being redacted or waits to be appended
    DiagnosticsLog* owner = nullptr; // null once the log is gone
    Clock clock;
    SerialQueue worker{"tevra.diagnostics-log"};

    void post(const std::shared_ptr<Intake>& self, const QString& text);
    void drain(const std::shared_ptr<Intake>& self);
    void delivered(const std::shared_ptr<Intake>& self);
};

void DiagnosticsLog::Intake::drain(const std::shared_ptr<Intake>& self) {
    std::deque<Waiting> batch;
    qint64 lost = 0;
    QDateTime lostAt;
    {
        // Taking the batch in one swap lets the slow redaction below run unlocked, so post() does
        // not wait for it.
        std::lock_guard lock(mutex);
        batch.swap(waiting);
        waitingBytes = 0;
        lost = std::exchange(dropped, 0);
        lostAt = droppedAt;
    }
    QStringList finished;
    // The dropped lines were the oldest of those waiting: their note comes first.
    if (lost > 0)
        finished.append(stamp(lostAt) + QStringLiteral("\u2026 %1 lines dropped").arg(lost));
    for (const Waiting& w : batch)
        finished.append(stamp(w.time) + finish(w.head, w.length));

    // The log's destructor needs this mutex to clear `owner`, so a log found here stays alive
    // until the lock is released.
    std::lock_guard lock(mutex);
    if (!owner)
        return;
    // Without an application object, no queued call is relied on: the worker stores the batch
    // itself and then does the work of delivered().
    if (!QCoreApplication::instance()) {
        owner->store(finished);
        if (waiting.empty())
            busy = false;
        else
            worker.async([self] { self->drain(self); });
        return;
    }
    // Appended where the log lives; what waits meanwhile is redacted only after that, so
    // the log's thread is never handed more than it takes.
    DiagnosticsLog* log = owner;
    // The log is the call's context object, so Qt discards the call if the log is destroyed first
    // and the raw pointer is not used.
    QMetaObject::invokeMethod(
        log,
        [log, self, finished] {
            log->store(finished);
            self->delivered(self);
        },
        Qt::QueuedConnection);
}

void DiagnosticsLog::Intake::post(const std::shared_ptr<Intake>& self, const QString& text) {
    // Taken at posting, so the stamp does not show the redaction's delay. It is read before the
    // lock, so lines from two threads can stand slightly out of time order.
    const QDateTime time = clock();
    std::lock_guard lock(mutex);
    if (!owner)
        return;
    Waiting w{time, text.left(kMaxRedactedLength), text.size()};
    waitingBytes += w.head.size() * 2;
    waiting.push_back(std::move(w));
    // A full head of 65536 units counts 131072 bytes, so 32 of them fill the 4 MiB and one more
    // drops the oldest. The newest line always stays.
    while (waiting.size() > 1 &&
           (qsizetype(waiting.size()) > kMaxWaiting || waitingBytes > kMaxWaitingBytes)) {
        waitingBytes -= waiting.front().head.size() * 2;
        droppedAt = waiting.front().time;
        waiting.pop_front();
        ++dropped;
    }
    // The batch under way looks at the queue again when it is stored, and picks this line up then.
    if (busy)
        return;
    busy = true;
    worker.async([self] { self->drain(self); });
}

void DiagnosticsLog::Intake::delivered(const std::shared_ptr<Intake>& self) {
    std::lock_guard lock(mutex);
    // Testing the queue and clearing `busy` under one lock leaves no gap in which a line could be
    // queued with no drain to follow.
    if (waiting.empty() && dropped == 0) {
        busy = false;
        return;
    }
    worker.async([self] { self->drain(self); });
}

DiagnosticsLog::DiagnosticsLog(QObject* parent, Clock clock)
    : QObject(parent),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      intake_(std::make_shared<Intake>()) {
    intake_->owner = this;
    intake_->clock = clock_;
}

DiagnosticsLog::~DiagnosticsLog() {
    // Waits for a drain that is handing over its batch; later ones find no owner and stop.
    std::lock_guard lock(intake_->mutex);
    intake_->owner = nullptr;
    intake_->waiting.clear();
}

QString DiagnosticsLog::redactedLine(const QString& text) {
    return finish(text.left(kMaxRedactedLength), text.size());
}

QString DiagnosticsLog::redactedLine(const QString& head, qsizetype length) {
    // A `length` below the head's own size is raised to it, so the marker cannot report fewer
    // characters than were given.
    return finish(head.left(kMaxRedactedLength), std::max(length, head.size()));
}

// Skips the queue, so this line can land ahead of lines posted earlier.
void DiagnosticsLog::append(const QString& text) {
    // Only the text is redacted; the stamp is added afterwards.
    store({stamp(clock_()) + redactedLine(text)});
}

void DiagnosticsLog::post(const QString& text) {
    intake_->post(intake_, text);
}

std::function<void(const QString&)> DiagnosticsLog::poster() const {
    // The weak pointer keeps a stored poster from holding the Intake and its worker alive.
    return [weak = std::weak_ptr<Intake>(intake_)](const QString& text) {
        if (const std::shared_ptr<Intake> intake = weak.lock())
            intake->post(intake, text);
    };
}

void DiagnosticsLog::store(const QStringList& finished) {
    bool trimmed = false;
    {
        std::lock_guard lock(mutex_);
        for (const QString& line : finished) {
            lines_.append(line);
            bytes_ += line.size() * 2;
        }
        qsizetype drop = 0;
        // Counts first and removes once, always leaving the newest line. Lines of 4096 units with
        // a 21-unit stamp take 8234 bytes, so 127 fit and the byte bound acts long before 500
        // lines.
        while (lines_.size() - drop > 1 && (lines_.size() - drop > kMaxLines || bytes_ > kMaxBytes)) {
            bytes_ -= lines_[drop].size() * 2;
            ++drop;
        }
        if (drop > 0) {
            lines_.remove(0, drop);
            trimmed = true;
        }
    }
    // Emitted after mutex_ is released, since a directly connected slot that calls lines() would
    // otherwise deadlock.
    emit changed();
    if (trimmed)
        emit changed();
}

QStringList DiagnosticsLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

} // namespace tevra
