/*
 * Finds the resource folder and derives the runtime's paths from it by plain joining, so a moved
 * folder needs a change in one place. Nothing touches the disk after standard until check, which
 * the supervisor calls before each launch.
 */
#include "RuntimeLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tevra {

RuntimeLayout RuntimeLayout::standard() {
    // The executable's folder is known only while an application object exists; without one the
    // working folder is used.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        const QString beside = appDir + QStringLiteral("/resources");
        if (QFileInfo(beside).isDir())
            return {QDir::cleanPath(beside)};
        // An executable in "/opt/x/bin" gives "/opt/x/share/tevra" once the ".." is cleaned away.
        const QString installed = QDir::cleanPath(appDir + QStringLiteral("/../share/tevra"));
        if (QFileInfo(installed).isDir())
            return {installed};
    }
    return {QDir::cleanPath(QDir::currentPath())};
}

QString RuntimeLayout::runtimeFolder() const {
    return resources + QStringLiteral("/runtime");
}
QString RuntimeLayout::node() const {
    return runtimeFolder() + QStringLiteral("/bin/node");
}
QString RuntimeLayout::bin() const {
    return runtimeFolder() + QStringLiteral("/bin");
}
QString RuntimeLayout::hostEntry() const {
    return runtimeFolder() + QStringLiteral("/host/main.js");
}
QString RuntimeLayout::extensionFolder() const {
    return runtimeFolder() + QStringLiteral("/tevra-extension");
}
QString RuntimeLayout::core() const {
    return extensionFolder() + QStringLiteral("/out/extension.js");
}

// Node must be an executable file because it is launched directly; the two scripts need only
// exist, as Node reads them.
std::optional<SupervisorError> RuntimeLayout::check() const {
    const QFileInfo nodeInfo(node());
    if (!nodeInfo.isFile() || !nodeInfo.isExecutable())
        return SupervisorError::missingRuntime(QStringLiteral("Bundled Node is missing at ") + node());
    if (!QFileInfo::exists(hostEntry()))
        return SupervisorError::missingRuntime(QStringLiteral("The Tevra host is missing at ") + hostEntry());
    if (!QFileInfo::exists(core()))
        return SupervisorError::missingRuntime(QStringLiteral("The Tevra core is missing at ") +
                                               extensionFolder());
    return std::nullopt;
}

} // namespace tevra
