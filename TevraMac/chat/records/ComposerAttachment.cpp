/*
 * Builds the record of an attached file: the path is standardized first, and the URL, the default
 * name and the pasted check all use that form.
 */
#include "ComposerAttachment.h"

#include "AttachmentFiles.h"

namespace tevra {

std::optional<ComposerAttachment> ComposerAttachment::make(const QString& path, qint64 size,
                                                           const QString& pasteFolder,
                                                           const std::optional<QString>& name) {
    const QString standard = AttachmentFiles::standardizedPath(path);
    if (standard.isEmpty() || standard == QStringLiteral("/"))
        return std::nullopt;
    ComposerAttachment a;
    a.id = QUuid::createUuid();
    a.url = QUrl::fromLocalFile(standard);
    a.name = name ? *name : standard.mid(standard.lastIndexOf(QLatin1Char('/')) + 1);
    // The kind follows the name, so a name given by the caller outweighs the one in the path.
    a.kind = AttachmentFiles::kind(a.name);
    a.size = size;
    a.isPasted = AttachmentFiles::isInside(standard, pasteFolder);
    return a;
}

} // namespace tevra
