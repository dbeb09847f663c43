#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tevra {

struct LaunchRequest {
    // The application's entry (a file URL); empty: the default handler of the first URI.
    QString appUrl;
    QStringList uris;
};

struct LaunchOutcome {
    std::optional<int> pid;
    // The application that was started, when known.
    QString appName;
    QString appUrl;
    // Empty on success.
    QString error;
};

// Starts applications and hands URIs to them; the desktop's own lookups of default handlers.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Calls done exactly once, possibly on another thread and possibly after the caller
    // stopped waiting.
    virtual void launch(const LaunchRequest& request, std::function<void(const LaunchOutcome&)> done) = 0;
};

} // namespace tevra
