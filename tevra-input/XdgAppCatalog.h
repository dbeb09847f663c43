#pragma once

#include "AppCatalog.h"

#include <QHash>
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
    std::optional<DesktopEntry> entryForProcess(int pid) override;

    // Where process facts are read; tests pass a folder laid out like /proc.
    void setProcRoot(const QString& root) { m_procRoot = root; }
    // The program an Exec line starts, without its folder ("env" and assignments skipped).
    static QString execProgram(const QString& exec);

private:
    std::optional<QString> desktopFilePath(const QString& desktopId) const;

    QStringList m_folders;
    QStringList m_mimeApps;
    QString m_procRoot = QStringLiteral("/proc");
    std::optional<QHash<QString, DesktopEntry>> m_programs;
};

} // namespace tevra
