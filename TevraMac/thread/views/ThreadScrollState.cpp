/*
 * Holds whether the thread is at its bottom: a marker coming into view cancels a pending leave,
 * one going out schedules it.
 */
#include "ThreadScrollState.h"

#include "ChatScheduling.h"

#include <QPointer>

namespace tevra {

ThreadScrollState::ThreadScrollState(std::shared_ptr<ChatScheduling> scheduler, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)) {}

ThreadScrollState::~ThreadScrollState() {
    if (leaving_)
        leaving_->cancel();
}

void ThreadScrollState::markerAppeared() {
    if (leaving_) {
        leaving_->cancel();
        leaving_.reset();
    }
    if (!atBottom_) {
        atBottom_ = true;
        emit atBottomChanged(true);
    }
}

void ThreadScrollState::markerDisappeared() {
    // A leave already running keeps its first deadline, so repeated calls do not push it back.
    // Without a scheduler the flag stays true.
    if (!atBottom_ || leaving_ || !scheduler_)
        return;
    QPointer<ThreadScrollState> self(this);
    leaving_ = scheduler_->schedule(graceSeconds, [self] {
        if (!self)
            return;
        self->leaving_.reset();
        if (self->atBottom_) {
            self->atBottom_ = false;
            emit self->atBottomChanged(false);
        }
    });
}

} // namespace tevra
