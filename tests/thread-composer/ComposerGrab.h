#pragma once

// Saves a picture of a widget in the build's tests/thread-composer/grabs/ folder.

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace tevra::test {

inline QString saveGrab(QWidget& widget, const QString& name) {
    const QString dir =
        QString::fromUtf8(TEVRA_TEST_BUILD_DIR) + QStringLiteral("/tests/thread-composer/grabs");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    return path;
}

} // namespace tevra::test
