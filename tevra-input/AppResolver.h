#pragma once

#include "AppCatalog.h"
#include "AxReader.h"

#include <QJsonObject>
#include <QMap>

namespace tevra {

// Turns a spoken application name into a running application or an installed one.
class AppResolver {
public:
    AppResolver(AxReader& reader, AppCatalog& catalog) : m_reader(reader), m_catalog(catalog) {}

    // A job the desktop has a program for, found by its desktop-entry data.
    struct Job {
        QString mimeType;       // its default handler, where the user set one
        QStringList categories; // else an entry in all of these
    };

    // Spoken names of programs that go by the same name here.
    static const QMap<QString, QString>& aliases();
    // Spoken names of a job ("files", "terminal"), whatever program does it on this desktop.
    static const QMap<QString, Job>& jobAliases();
    static bool isBrowserWord(const QString& text);

    std::optional<RunningApp> findRunningApp(const QString& name);
    // Throws "app_not_running:" when "app" names no running application.
    std::optional<AppTarget> targetApp(const QJsonObject& request);
    const std::vector<InstalledApp>& installedApps();
    std::optional<QString> resolveAppURL(const QString& name);

private:
    // The normalised identifier of the entry doing a job alias's job, empty when none does.
    QString jobEntryId(const QString& q);

    AxReader& m_reader;
    AppCatalog& m_catalog;
};

} // namespace tevra
