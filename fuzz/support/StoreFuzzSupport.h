#pragma once

// Shared by the store loaders' fuzz targets: one scratch folder per process, and the file
// under test written from the input before every run.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace tevra::fuzz {

// In memory where the system has it: every run writes (and flushes) files.
inline const QTemporaryDir& scratch() {
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/tevra-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/tevra-fuzz-XXXXXX"));
    return dir;
}

// Empties the scratch folder and gives the path of `name` in it (made with `data`).
inline QString freshFile(const QString& name, const uint8_t* data, size_t size) {
    QDir folder(scratch().path());
    for (const QString& entry :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QFileInfo(folder.filePath(entry)).isDir() ? (void)QDir(folder.filePath(entry)).removeRecursively()
                                                  : (void)QFile::remove(folder.filePath(entry));
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tevra::fuzz
