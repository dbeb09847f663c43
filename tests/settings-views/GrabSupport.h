#pragma once

#include <QDir>
#include <QString>

namespace tevra::test {

// Where the settings views tests save their pictures.
inline QString settingsGrab(const QString& name) {
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/settings-views/grabs");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

} // namespace tevra::test
