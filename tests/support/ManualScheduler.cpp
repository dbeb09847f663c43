/*
 * Runs scheduled work on a clock that stands still until a test moves it. schedule() queues items;
 * advance() and moveTo() pass a target to runUntil(), which calls the due work on the caller's
 * stack, in order of time.
 */
#include "ManualScheduler.h"

#include <algorithm>
#include <cmath>

namespace tevra::test {

namespace {

qint64 toUs(double seconds) {
    // Negative delays count as 0, and 0.0015 s becomes 1500.
    return qint64(std::llround(std::max(0.0, seconds) * 1e6));
}

} // namespace

ManualScheduler::ManualScheduler(QDateTime start) : start_(std::move(start)) {}

QDateTime ManualScheduler::now() const {
    return start_.addMSecs(nowUs_ / 1000);
}

std::shared_ptr<ChatScheduledWork> ManualScheduler::schedule(double seconds, std::function<void()> work) {
    // Cancelled work is dropped now and then, so a clock never moved does not pile it up.
    if (items_.size() >= 256)
        std::erase_if(items_, [this](const auto& i) { return !waiting(*i); });
    auto item = std::make_shared<Item>();
    item->dueUs = nowUs_ + toUs(seconds);
    item->delay = seconds;
    item->seq = next_++;
    item->work = std::move(work);
    items_.push_back(item);
    // The handle holds the item weakly, so cancelling after it has run and been dropped does
    // nothing.
    std::weak_ptr<Item> weak = item;
    return std::make_shared<ChatScheduledWork>([weak] {
        if (auto i = weak.lock()) {
            i->cancelled = true;
            i->work = nullptr;
        }
    });
}

void ManualScheduler::runUntil(qint64 targetUs) {
    // The search starts afresh after each call, because work may add or cancel items; new work due
    // by the target runs in this same pass. Equal times run in the order scheduled.
    for (;;) {
        std::shared_ptr<Item> first;
        for (const auto& i : items_) {
            if (!waiting(*i) || i->dueUs > targetUs)
                continue;
            if (!first || i->dueUs < first->dueUs || (i->dueUs == first->dueUs && i->seq < first->seq))
                first = i;
        }
        if (!first)
            break;
        nowUs_ = std::max(nowUs_, first->dueUs);
        // Marked and emptied before the call, so work that moves the clock itself does not run
        // this item twice.
        first->done = true;
        auto work = std::move(first->work);
        first->work = nullptr;
        work();
    }
    nowUs_ = std::max(nowUs_, targetUs);
    std::erase_if(items_, [this](const auto& i) { return !waiting(*i); });
}

void ManualScheduler::advance(double seconds) {
    runUntil(nowUs_ + toUs(seconds));
}

void ManualScheduler::moveTo(const QDateTime& when) {
    runUntil(start_.msecsTo(when) * 1000);
}

void ManualScheduler::setNow(const QDateTime& when) {
    // Jumps without running anything, even backwards; overdue work waits for the next advance() or
    // moveTo().
    nowUs_ = start_.msecsTo(when) * 1000;
}

QList<double> ManualScheduler::pending() const {
    QList<double> out;
    for (const auto& i : items_)
        if (waiting(*i))
            out.append(i->delay);
    // These are the delays first asked for, not the time left.
    return out;
}

int ManualScheduler::pendingWithin(double seconds) const {
    const qint64 end = nowUs_ + toUs(seconds);
    return int(std::count_if(items_.begin(), items_.end(),
                             [&](const auto& i) { return waiting(*i) && i->dueUs <= end; }));
}

std::optional<double> ManualScheduler::nextDue() const {
    std::optional<qint64> at;
    for (const auto& i : items_)
        if (waiting(*i))
            at = at ? std::min(*at, i->dueUs) : i->dueUs;
    if (!at)
        return std::nullopt;
    // Negative when setNow() has jumped past the due time.
    return double(*at - nowUs_) / 1e6;
}

} // namespace tevra::test
