#pragma once

#include "AppResolver.h"
#include "AxReader.h"
#include "Launcher.h"

#include <QJsonObject>

namespace tevra {

// The "open" op: an application, a URL or a file through the desktop's handlers, then the
// waits for the opened application to come to the front and for a page title.
class Opener {
public:
    // Longest wait a request can ask for, in milliseconds.
    static constexpr std::int64_t kMaxWaitMs = 60000;

    Opener(AxReader& reader, AppResolver& resolver, Launcher& launcher)
        : m_reader(reader), m_resolver(resolver), m_launcher(launcher) {}

    static bool pageTitleReady(const QString& title);
    static QString expandTilde(const QString& path);

    QJsonObject doOpen(const QJsonObject& request);
    bool waitForFocus(std::optional<int> pid, const QString& bundleUrl, std::int64_t timeoutMs);

private:
    std::optional<int> focusedPid();
    bool waitForPage(std::int64_t pageWaitMs);
    QString similarNames(const QString& app);

    AxReader& m_reader;
    AppResolver& m_resolver;
    Launcher& m_launcher;
};

} // namespace tevra
