#pragma once

#include "InstalledApp.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace tevra {

struct DesktopEntry {
    QString id;
    QString url;
};

// The installed applications and the desktop's own lookups of them.
class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    virtual std::vector<InstalledApp> scan() = 0;
    // The application that opens https links.
    virtual std::optional<QString> defaultBrowserUrl() = 0;
    // The application with this identifier, if one is installed.
    virtual std::optional<QString> urlForBundleId(const QString& bundleId) = 0;
    // The desktop entry a running process was started from, where it can be told.
    virtual std::optional<DesktopEntry> entryForProcess(int pid) = 0;
    // The application that does a job on this desktop: the default handler of mimeType
    // (when one is given and set), else an entry listed in every one of categories.
    virtual std::optional<QString> urlForJob(const QString& mimeType, const QStringList& categories) = 0;
};

} // namespace tevra
