#include "StoreFile.h"

#include "AtomicFile.h"
#include "JsonForm.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tevra {

bool StoreFile::makeFolders(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString absolute = info.absoluteFilePath();
    auto fail = [&](int code) {
        if (error)
            *error = QStringLiteral("Could not create the folder %1: %2")
                         .arg(absolute, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    if (info.exists())
        return fail(ENOTDIR);
    const QString parent = info.absolutePath();
    if (parent != absolute && !makeFolders(parent, error))
        return false;
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), 0700) != 0) {
        const int code = errno;
        if (code == EEXIST && QFileInfo(absolute).isDir())
            return true;
        return fail(code);
    }
    // The umask must not widen or narrow what a private folder is.
    ::chmod(native.constData(), 0700);
    return true;
}

std::optional<QByteArray> StoreFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool StoreFile::writeJson(const QString& path, const QJsonObject& object, bool keepDamaged) {
    if (!JsonForm::isEncodable(object))
        return false;
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!makeFolders(QFileInfo(path).absolutePath()))
        return false;
    if (keepDamaged) {
        // The damaged file may still hold data someone wants back: keep it aside.
        QFile old(path);
        if (old.open(QIODevice::ReadOnly))
            AtomicFile::write(path + QStringLiteral(".bad"), old.readAll(), 0600);
    }
    return AtomicFile::write(path, data, 0600);
}

} // namespace tevra
