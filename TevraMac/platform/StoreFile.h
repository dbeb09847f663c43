#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// The small JSON files that the stores keep under the storage folder.
class StoreFile {
public:
    // Creates the folder and its missing parents; each folder it creates gets 0700, and an
    // existing one keeps its mode. On failure returns false and, when asked, a reason.
    static bool makeFolders(const QString& path, QString* error = nullptr);

    // The whole file, or absent when it cannot be opened or read.
    static std::optional<QByteArray> read(const QString& path);

    // Writes `object` compactly to `path` (atomically, mode 0600) after making its folder.
    // An object that has no faithful JSON form is not written at all, so the file never
    // holds what would not read back. With `keepDamaged` the file now at `path` is first
    // copied to `path` + ".bad". Returns whether the file was written.
    static bool writeJson(const QString& path, const QJsonObject& object, bool keepDamaged);
};

} // namespace tevra
