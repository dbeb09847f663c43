/*
 * Keeps a list of slots, one per extra folder, and brings it in line with the settings by
 * retiring, creating, restarting or launching runtimes. Runtime callbacks are queued to the main
 * thread with the folder id, and the slot is looked up again there before its state changes. State
 * moves to starting on a launch or restart, then to ready or failed as events or start errors come
 * in. Listeners get the whole member list after a change, once per reconciliation.
 */
#include "HostFleet.h"

#include "FolderPath.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace tevra {

namespace {

// Runs `fn` on the main thread later, unless the fleet is gone by then. The fleet pointer is
// only looked at on the main thread, where the fleet lives and dies.
void onMain(const QPointer<HostFleet>& fleet, std::function<void(HostFleet*)> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [fleet, fn = std::move(fn)] {
            if (fleet)
                fn(fleet.data());
        },
        Qt::QueuedConnection);
}

} // namespace

// Without a given work function, jobs run on Qt's global thread pool.
HostFleet::HostFleet(Factory factory, Work work, QObject* parent)
    : QObject(parent), factory_(std::move(factory)),
      work_(work ? std::move(work) : Work([](std::function<void()> job) {
          QThreadPool::globalInstance()->start(std::move(job));
      })) {}

// Clears the callbacks but stops no runtime; whoever wants them stopped takes them out first.
HostFleet::~HostFleet() {
    for (const auto& slot : slots_)
        unwire(*slot->runtime);
}

QStringList HostFleet::folders(const NativeSettings& settings) {
    QStringList result;
    for (const QString& entry : settings.extraFolders) {
        const QString folder = FolderPath::normalize(entry);
        // Duplicates are judged after normalising, and the first occurrence sets the folder's
        // place in the order.
        if (folder.isEmpty() || result.contains(folder))
            continue;
        if (!settings.workspacePath.isEmpty() && FolderPath::same(folder, settings.workspacePath))
            continue;
        result.append(folder);
    }
    return result;
}

// Fields not copied here keep their defaults. Since reconciling compares these reduced settings, a
// change to any other base field does not restart a slot.
NativeSettings HostFleet::slotSettings(const QString& folder, const NativeSettings& base) {
    NativeSettings s;
    s.workspacePath = folder;
    s.relayEnabled = base.relayEnabled;
    s.relayURL = base.relayURL;
    s.relayToken = base.relayToken;
    s.cliPaths = base.cliPaths;
    s.extraFolders = {};
    s.defaultFolderSetUp = false;
    return s;
}

void HostFleet::sync(const NativeSettings& settings, bool start) {
    const QStringList wanted = folders(settings);
    // Holds back the notifications of the launches and restarts below, so listeners see one final
    // list instead of each step.
    batching_ = true;

    for (const auto& slot : slots_) {
        if (!wanted.contains(slot->id))
            retire(slot, false);
    }

    // Starts are collected and run after the new list is in place, so the fleet is complete before
    // any runtime is launched.
    QList<std::shared_ptr<Slot>> next;
    QList<std::shared_ptr<Slot>> restarts;
    QList<std::shared_ptr<Slot>> launches;
    for (const QString& folder : wanted) {
        const NativeSettings s = slotSettings(folder, settings);
        std::shared_ptr<Slot> slot = find(folder);
        if (!slot) {
            slot = std::make_shared<Slot>(Slot{folder, factory_(s, false), s, RuntimeState::stopped()});
            wire(slot);
            if (start)
                launches.append(slot);
        } else if (slot->settings == s) {
            // Unchanged slots that are starting or ready are left alone.
            if (start && (slot->state.isStopped() || slot->state.isFailed()))
                launches.append(slot);
        } else {
            slot->settings = s;
            slot->runtime->apply(s);
            // The new settings are applied before any restart. A failed slot is restarted here as
            // well, even when `start` is false; a stopped one then just keeps the settings for
            // later.
            if (!slot->state.isStopped())
                restarts.append(slot);
            else if (start)
                launches.append(slot);
        }
        next.append(slot);
    }
    slots_ = next;

    for (const auto& slot : restarts)
        restartSlot(slot);
    for (const auto& slot : launches)
        launch(slot);

    batching_ = false;
    emit membersChanged(members());
}

void HostFleet::startPolling(double intervalSeconds) {
    // Deleting the old timer first means a repeated call replaces the poll instead of adding a
    // second one. The interval is cut to whole milliseconds: 2.5 seconds gives 2500.
    delete poll_;
    poll_ = new QTimer(this);
    poll_->setInterval(static_cast<int>(intervalSeconds * 1000));
    connect(poll_, &QTimer::timeout, this, [fleet = QPointer<HostFleet>(this)] {
        onMain(fleet, [](HostFleet* self) {
            for (const auto& slot : self->slots_) {
                // Slots still starting, stopped or failed are not asked.
                if (slot->state.isReady())
                    slot->runtime->sendRequest(QStringLiteral("state"), {});
            }
        });
    });
    poll_->start();
}

QList<std::shared_ptr<RuntimeControlling>> HostFleet::detachAll() {
    delete poll_;
    poll_ = nullptr;
    QList<std::shared_ptr<RuntimeControlling>> result;
    for (const auto& slot : slots_) {
        // With the callbacks cleared, the caller's later stop raises nothing here. Events already
        // queued find no slot and are dropped, though queued log lines are still emitted.
        unwire(*slot->runtime);
        result.append(slot->runtime);
    }
    slots_.clear();
    notify();
    return result;
}

QList<std::shared_ptr<RuntimeControlling>> HostFleet::markAllStopped() {
    QList<std::shared_ptr<RuntimeControlling>> result;
    for (const auto& slot : slots_) {
        // The callbacks stay connected, so a later "runtime.ready" turns the slot ready again.
        slot->state = RuntimeState::stopped();
        result.append(slot->runtime);
    }
    notify();
    return result;
}

void HostFleet::remove(const QString& id) {
    for (qsizetype i = 0; i < slots_.size(); ++i) {
        if (slots_[i]->id != id)
            continue;
        // The slot leaves the list before its runtime stops, and the local pointer keeps it alive
        // meanwhile. Returning at once matters because the indexes have shifted.
        const auto slot = slots_.takeAt(i);
        retire(slot, true);
        notify();
        return;
    }
}

void HostFleet::restart(const QString& id) {
    const auto slot = find(id);
    if (!slot)
        return;
    if (slot->state.isStopped())
        launch(slot);
    else
        restartSlot(slot);
}

std::shared_ptr<RuntimeControlling> HostFleet::runtime(const QString& id) const {
    const auto slot = find(id);
    return slot ? slot->runtime : nullptr;
}

QList<HostFleet::Member> HostFleet::members() const {
    QList<Member> list;
    for (const auto& slot : slots_)
        list.append(Member{slot->id, slot->id, slot->state});
    return list;
}

void HostFleet::wire(const std::shared_ptr<Slot>& slot) {
    // The callbacks capture the id, not the slot: the slot owns the runtime, so holding it here
    // would form a cycle that is never freed.
    const QPointer<HostFleet> fleet(this);
    const QString id = slot->id;
    slot->runtime->setOnEvent([fleet, id](const RuntimeEvent& event) {
        onMain(fleet, [id, event](HostFleet* self) { self->receive(id, event); });
    });
    slot->runtime->setOnLog([fleet, id](const QString& line) {
        onMain(fleet, [id, line](HostFleet* self) { emit self->hostLog(id, line); });
    });
    slot->runtime->setOnDesktopEvent([fleet, id](const DesktopEvent& event) {
        onMain(fleet, [id, event](HostFleet* self) { self->deliverDesktopEvent(id, event); });
    });
}

void HostFleet::unwire(RuntimeControlling& runtime) {
    runtime.setOnEvent(nullptr);
    runtime.setOnLog(nullptr);
    runtime.setOnDesktopEvent(nullptr);
}

void HostFleet::retire(const std::shared_ptr<Slot>& slot, bool synchronously) {
    // Callbacks are cleared before the stop so that its events do not reach the fleet.
    unwire(*slot->runtime);
    if (synchronously) {
        slot->runtime->stop();
        return;
    }
    // The job holds its own reference, which keeps the runtime alive until the stop has finished,
    // even after the slot is gone.
    work_([runtime = slot->runtime] { runtime->stop(); });
}

void HostFleet::launch(const std::shared_ptr<Slot>& slot) {
    // A missing folder fails the slot without touching the runtime.
    if (!FolderPath::isDirectory(slot->id)) {
        slot->state = RuntimeState::failed(QStringLiteral("The folder ") + slot->id +
                                           QStringLiteral(" is not there any more."));
        notify();
        return;
    }
    slot->state = RuntimeState::starting();
    notify();
    // This start runs on the calling thread. Success leaves the slot at starting until
    // "runtime.ready" arrives.
    if (auto error = slot->runtime->start()) {
        slot->state = RuntimeState::failed(error->description);
        notify();
    }
}

void HostFleet::restartSlot(const std::shared_ptr<Slot>& slot) {
    slot->state = RuntimeState::starting();
    notify();
    // Stop and start share one job, so they run in that order. An error goes back by id, and is
    // ignored if the slot has been removed by then.
    work_([fleet = QPointer<HostFleet>(this), runtime = slot->runtime, id = slot->id] {
        runtime->stop();
        if (auto error = runtime->start())
            onMain(fleet,
                   [id, message = error->description](HostFleet* self) { self->startFailed(id, message); });
    });
}

void HostFleet::receive(const QString& id, const RuntimeEvent& event) {
    const auto slot = find(id);
    if (!slot)
        return;
    // Other methods leave the state as it is, and repeated "runtime.ready" events cause no further
    // notification.
    RuntimeState state = slot->state;
    if (event.method == QLatin1String("runtime.ready"))
        state = RuntimeState::ready();
    else if (event.method == QLatin1String("runtime.error"))
        state = RuntimeState::failed(
            event.string(QStringLiteral("message")).value_or(QStringLiteral("The host stopped.")));
    if (!(state == slot->state)) {
        slot->state = state;
        notify();
    }
    emit hostEvent(id, event);
}

void HostFleet::deliverDesktopEvent(const QString& id, const DesktopEvent& event) {
    // A queued event can arrive after its folder was removed; it is then dropped.
    if (find(id))
        emit desktopEvent(id, event);
}

void HostFleet::startFailed(const QString& id, const QString& message) {
    if (const auto slot = find(id)) {
        slot->state = RuntimeState::failed(message);
        notify();
    }
}

void HostFleet::notify() {
    if (!batching_)
        emit membersChanged(members());
}

std::shared_ptr<HostFleet::Slot> HostFleet::find(const QString& id) const {
    // A linear search; callers must handle null for an unknown id.
    for (const auto& slot : slots_) {
        if (slot->id == id)
            return slot;
    }
    return nullptr;
}

} // namespace tevra
