#pragma once

#include <QObject>

#include <memory>

namespace tevra {

class ChatScheduledWork;
class ChatScheduling;

// Whether the thread's bottom marker counts as visible. It turns true as soon as the marker
// shows, and false only when the marker stayed out of view for 150 ms, so content that grows
// and is followed back to the bottom never counts as scrolled up.
class ThreadScrollState : public QObject {
    Q_OBJECT

public:
    static constexpr double graceSeconds = 0.15;

    explicit ThreadScrollState(std::shared_ptr<ChatScheduling> scheduler, QObject* parent = nullptr);
    ~ThreadScrollState() override;

    bool atBottom() const { return atBottom_; }
    bool leaving() const { return leaving_ != nullptr; }
    void markerAppeared();
    void markerDisappeared();

signals:
    void atBottomChanged(bool atBottom);

private:
    std::shared_ptr<ChatScheduling> scheduler_;
    std::shared_ptr<ChatScheduledWork> leaving_;
    bool atBottom_ = true;
};

} // namespace tevra
