#pragma once

#include <QObject>

class QSocketNotifier;

namespace tevra {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread, so a process that is asked
// to end (by the session, a terminal's Ctrl+C or `kill`) stops its hosts and exits
// cleanly. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return notifier_ != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tevra
