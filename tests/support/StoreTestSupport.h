#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tevra::test {

// Puts a file at `path` that exists but cannot be read: a link to this process's memory
// file, whose reading fails with an I/O error (file modes would not stop a test run by root).
inline void plantUnreadableFile(const QString& path) {
    QFile::remove(path);
    ASSERT_EQ(::symlink("/proc/self/mem", QFile::encodeName(path).constData()), 0);
}

// The link a path is, or "" when it is none.
inline QString linkTarget(const QString& path) {
    return QFileInfo(path).isSymLink() ? QFileInfo(path).symLinkTarget() : QString();
}

// Makes "<path>.bad" impossible to write: a folder that is not empty stands there.
inline void blockKeptCopy(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".bad/in-the-way")));
}

inline void unblockKeptCopy(const QString& path) {
    ASSERT_TRUE(QDir(path + QStringLiteral(".bad")).removeRecursively());
}

// What an atomic write of `path` killed before its rename leaves: its temporary file.
inline QString leaveInterruptedWrite(const QString& path, const QByteArray& data = "half") {
    const QFileInfo info(path);
    QByteArray name =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
        ::close(fd);
    }
    return QFile::decodeName(name);
}

// Runs `fn` with the given umask, so that modes cannot come from a narrow default.
inline void withUmask(mode_t mask, const std::function<void()>& fn) {
    const mode_t old = ::umask(mask);
    fn();
    ::umask(old);
}

// Every entry of a folder, hidden ones too.
inline QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace tevra::test
