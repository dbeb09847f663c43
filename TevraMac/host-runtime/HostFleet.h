#pragma once

#include "NativeSettings.h"
#include "RuntimeControlling.h"
#include "RuntimeState.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace tevra {

// One host runtime per extra project folder: made, launched, restarted, polled and retired
// as the settings change. Lives on the main thread; every signal is emitted there.
class HostFleet : public QObject {
    Q_OBJECT
public:
    // One extra folder as the fleet reports it.
    struct Member {
        QString id;     // the normalised folder path
        QString folder; // the same path
        RuntimeState state;
        bool operator==(const Member&) const = default;
    };

    struct Slot {
        QString id;
        std::shared_ptr<RuntimeControlling> runtime;
        NativeSettings settings;
        RuntimeState state;
    };

    // Makes a runtime from per-folder settings and the local-server flag.
    using Factory =
        std::function<std::shared_ptr<RuntimeControlling>(const NativeSettings&, bool localServer)>;
    // Runs work that may block (a runtime's stop and start) away from the main thread.
    using Work = std::function<void(std::function<void()>)>;

    explicit HostFleet(Factory factory, Work work = {}, QObject* parent = nullptr);
    ~HostFleet() override;

    // Reconciles the slots with the settings; with `start`, launches every slot not running.
    void sync(const NativeSettings& settings, bool start);
    // Starts (or restarts) the state poll of ready slots.
    void startPolling(double intervalSeconds);
    // Empties the fleet without stopping anything; the caller stops what it gets back.
    QList<std::shared_ptr<RuntimeControlling>> detachAll();
    // Marks every slot stopped and hands back all runtimes, which stay in the fleet.
    QList<std::shared_ptr<RuntimeControlling>> markAllStopped();
    // Takes one slot out and stops its runtime here, on the main thread.
    void remove(const QString& id);
    // Restarts one slot, or launches it when it is stopped.
    void restart(const QString& id);
    std::shared_ptr<RuntimeControlling> runtime(const QString& id) const;

    // The slots in folder order ("slots" is taken by Qt).
    const QList<std::shared_ptr<Slot>>& fleetSlots() const { return slots_; }
    QList<Member> members() const;
    bool isPolling() const { return poll_ != nullptr; }

    // The extra folders of the settings: normalised, no blanks, no duplicates, not the main folder.
    static QStringList folders(const NativeSettings& settings);
    // What the host of folder `folder` is given, from the base settings.
    static NativeSettings slotSettings(const QString& folder, const NativeSettings& base);

signals:
    // A slot's runtime raised an event (after the slot's state took it in).
    void hostEvent(const QString& id, const tevra::RuntimeEvent& event);
    void hostLog(const QString& id, const QString& line);
    void desktopEvent(const QString& id, const tevra::DesktopEvent& event);
    // The members or one of their states changed.
    void membersChanged(const QList<tevra::HostFleet::Member>& members);

private:
    void wire(const std::shared_ptr<Slot>& slot);
    void retire(const std::shared_ptr<Slot>& slot, bool synchronously);
    void launch(const std::shared_ptr<Slot>& slot);
    void restartSlot(const std::shared_ptr<Slot>& slot);
    void receive(const QString& id, const RuntimeEvent& event);
    void deliverDesktopEvent(const QString& id, const DesktopEvent& event);
    void startFailed(const QString& id, const QString& message);
    void notify();
    std::shared_ptr<Slot> find(const QString& id) const;
    static void unwire(RuntimeControlling& runtime);

    const Factory factory_;
    const Work work_;
    QList<std::shared_ptr<Slot>> slots_;
    QTimer* poll_ = nullptr;
    bool batching_ = false;
};

} // namespace tevra
