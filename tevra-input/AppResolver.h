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

    static const QMap<QString, QString>& aliases();
    static bool isBrowserWord(const QString& text);

    std::optional<RunningApp> findRunningApp(const QString& name);
    // Throws "app_not_running:" when "app" names no running application.
    std::optional<AppTarget> targetApp(const QJsonObject& request);
    const std::vector<InstalledApp>& installedApps();
    std::optional<QString> resolveAppURL(const QString& name);

private:
    AxReader& m_reader;
    AppCatalog& m_catalog;
};

} // namespace tevra
