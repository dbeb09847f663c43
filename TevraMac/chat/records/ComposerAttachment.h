#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tevra {

// A file waiting in the composer to go with the next message.
struct ComposerAttachment {
    QUuid id;
    // A file URL, standardized ("." and ".." resolved, links kept).
    QUrl url;
    // The last path component of `url`.
    QString name;
    // "image" or "file", fixed when the file was admitted.
    QString kind = QStringLiteral("file");
    qint64 size = 0;
    // The file lies in the pasted-pictures folder and is deleted once it is not needed.
    bool isPasted = false;

    QString path() const { return url.toLocalFile(); }

    // A fresh record for a local path; absent for a relative or empty path.
    static std::optional<ComposerAttachment> make(const QString& path, qint64 size,
                                                  const QString& pasteFolder,
                                                  const std::optional<QString>& name = std::nullopt);

    friend bool operator==(const ComposerAttachment&, const ComposerAttachment&) = default;
};

} // namespace tevra
