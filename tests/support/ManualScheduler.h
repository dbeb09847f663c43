#pragma once

#include "ChatScheduling.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace tevra::test {

// A clock that moves only when the test moves it; scheduled work runs then, in the order it
// falls due (ties in the order it was scheduled), each seeing the time it was due. Left alone,
// it is a clock that stands still and never runs anything.
class ManualScheduler : public ChatScheduling {
public:
    static QDateTime defaultStart() { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC); }
    explicit ManualScheduler(QDateTime start = defaultStart());

    QDateTime now() const override;
    std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) override;

    // Moves the clock forward, running everything that falls due on the way.
    void advance(double seconds);
    // Moves the clock to `when` (never back), running what falls due on the way.
    void moveTo(const QDateTime& when);
    // Sets the clock without running anything.
    void setNow(const QDateTime& when);

    // The delays of the work still waiting, in the order it was scheduled.
    QList<double> pending() const;
    size_t pendingCount() const { return size_t(pending().size()); }
    // Waiting work due within `seconds` from now.
    int pendingWithin(double seconds) const;
    // When the next waiting work is due, in seconds from now; absent when none waits.
    std::optional<double> nextDue() const;

private:
    struct Item {
        qint64 dueUs = 0;
        double delay = 0;
        quint64 seq = 0;
        std::function<void()> work;
        bool cancelled = false;
        bool done = false;
    };
    bool waiting(const Item& i) const { return !i.cancelled && !i.done; }
    void runUntil(qint64 targetUs);

    QDateTime start_;
    // Microseconds since start_: whole numbers, so steps of 0.1 s add up exactly.
    qint64 nowUs_ = 0;
    quint64 next_ = 0;
    std::vector<std::shared_ptr<Item>> items_;
};

} // namespace tevra::test
