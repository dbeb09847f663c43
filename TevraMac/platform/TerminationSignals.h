#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tevra {

// SIGTERM, SIGINT and SIGHUP handed to a callback on the main thread, so a process that is
// asked to end (by the session, a terminal's Ctrl+C or `kill`) stops its hosts and exits
// cleanly. One instance per process; the default actions return when it goes.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool isInstalled() const { return notifier_ != nullptr; }

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tevra
