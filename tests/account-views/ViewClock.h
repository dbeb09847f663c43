#pragma once

// A clock for the views that the test moves by hand, starting at the real time so that it
// agrees with the times the stand-in host hands out.

#include "ChatScheduling.h"

#include <QList>

#include <algorithm>
#include <memory>

namespace tevra::test {

class ViewClock : public ChatScheduling {
public:
    QDateTime now() const override { return now_; }
    std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) override {
        auto item = std::make_shared<Item>(Item{now_.addMSecs(qint64(seconds * 1000)), std::move(work)});
        items_.append(item);
        return std::make_shared<ChatScheduledWork>([item] { item->done = true; });
    }

    // Moves the clock to `when`, running the work that falls due on the way, in order.
    void moveTo(const QDateTime& when) {
        for (;;) {
            std::shared_ptr<Item> next;
            for (const auto& i : items_)
                if (!i->done && i->at <= when && (!next || i->at < next->at))
                    next = i;
            if (!next)
                break;
            now_ = std::max(now_, next->at);
            next->done = true;
            next->work();
        }
        now_ = std::max(now_, when);
        items_.removeIf([](const auto& i) { return i->done; });
    }
    void advance(double seconds) { moveTo(now_.addMSecs(qint64(seconds * 1000))); }

private:
    struct Item {
        QDateTime at;
        std::function<void()> work;
        bool done = false;
    };
    QDateTime now_ = QDateTime::currentDateTimeUtc();
    QList<std::shared_ptr<Item>> items_;
};

} // namespace tevra::test
