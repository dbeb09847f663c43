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
    std::optional<QString> urlForJob(const QString& mimeType, const QStringList& categories) override;

    // Where process facts are read; tests pass a folder laid out like /proc.
    void setProcRoot(const QString& root) { m_procRoot = root; }
    // The program an Exec line starts, without its folder ("env" and assignments skipped).
    static QString execProgram(const QString& exec);
    // The arguments an Exec line gives its program, field codes ("%U") left out.
    static QStringList execArguments(const QString& exec);

private:
    struct Entry {
        QString id;
        QString url;
        QString name;
        QString genericName;
        QString program;
        QStringList arguments;
        QStringList categories;
        QString startupWmClass;
        bool noDisplay = false;
    };

    // The application entries, an earlier folder's file overriding a later one's of that id.
    const std::vector<Entry>& entries();
    std::optional<QString> desktopFilePath(const QString& desktopId) const;
    std::optional<QString> defaultHandlerUrl(const QString& mimeType);

    QStringList m_folders;
    QStringList m_mimeApps;
    QString m_procRoot = QStringLiteral("/proc");
    std::optional<std::vector<Entry>> m_entries;
};

} // namespace tevra
