#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace tevra {

// What a paste or a drag carries for the composer: files, one picture, or nothing to
// attach (a paste then goes on as ordinary text).
struct PasteboardAttachments {
    enum class Kind { files, image, nothing };
    Kind kind = Kind::nothing;
    QList<QUrl> files;
    QByteArray image;

    // The picture types read, in order.
    static const QStringList& imageTypes();

    // Files win over everything. A picture with `preferText` loses to plain text that is
    // neither blank nor one link, so that the text is pasted.
    static PasteboardAttachments read(const QMimeData* data, bool preferText);
    // One http, https, file or data address and nothing else.
    static bool isLink(const QString& text);
    // PNG bytes of any picture Qt can decode; empty when it cannot.
    static QByteArray toPng(const QByteArray& data);
};

} // namespace tevra
