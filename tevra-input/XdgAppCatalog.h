#pragma once

#include "AppCatalog.h"

#include <QStringList>

namespace tevra {

// Installed applications from the freedesktop .desktop files of the XDG data folders.
class XdgAppCatalog : public AppCatalog {
public:
    // Folders default to the XDG environment; tests pass their own.
    XdgAppCatalog();
    XdgAppCatalog(QStringList applicationFolders, QStringList mimeAppsFiles);

    std::vector<InstalledApp> scan() override;
    std::optional<QString> defaultBrowserUrl() override;
    std::optional<QString> urlForBundleId(const QString& bundleId) override;

private:
    std::optional<QString> desktopFilePath(const QString& desktopId) const;

    QStringList m_folders;
    QStringList m_mimeApps;
};

} // namespace tevra
