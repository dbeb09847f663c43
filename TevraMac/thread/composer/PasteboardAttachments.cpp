/*
 * Sorts clipboard or drag data into local files, one picture or nothing, by trying the sources in
 * a fixed order and returning at the first that decides. read uses imageTypes to look for encoded
 * bytes and isLink to weigh accompanying text. toPng stands apart as a converter that read does
 * not call.
 */
#include "PasteboardAttachments.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

namespace tevra {

const QStringList& PasteboardAttachments::imageTypes() {
    static const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/tiff")};
    return types;
}

// Any whitespace rules the text out, even at the ends, so callers trim first. A bare host name
// fails for lack of a scheme, and a mailto address because its scheme is not listed.
bool PasteboardAttachments::isLink(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.isSpace())
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https") ||
           scheme == QStringLiteral("file") || scheme == QStringLiteral("data");
}

QByteArray PasteboardAttachments::toPng(const QByteArray& data) {
    QImage image;
    if (data.isEmpty() || !image.loadFromData(data) || image.isNull())
        return QByteArray();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return out;
}

PasteboardAttachments PasteboardAttachments::read(const QMimeData* data, bool preferText) {
    PasteboardAttachments out;
    if (!data)
        return out;
    if (data->hasUrls()) {
        // Web addresses are passed over; if no local file remains, the search goes on to pictures.
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                out.files.append(url);
        }
        if (!out.files.isEmpty()) {
            out.kind = Kind::files;
            return out;
        }
    }
    QByteArray picture;
    for (const QString& type : imageTypes()) {
        if (data->hasFormat(type)) {
            // An offered type may come back empty, in which case the next one is tried.
            picture = data->data(type);
            if (!picture.isEmpty())
                break;
        }
    }
    // A picture copied inside this application travels as a QImage only.
    if (picture.isEmpty() && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            QBuffer buffer(&picture);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
    }
    if (picture.isEmpty())
        return out;
    // A caption copied with a picture makes the result nothing; a lone link does not, and the
    // picture is kept.
    if (preferText && data->hasText()) {
        const QString text = data->text().trimmed();
        if (!text.isEmpty() && !isLink(text))
            return out;
    }
    out.kind = Kind::image;
    // Encoded bytes as found, so they may be TIFF rather than PNG.
    out.image = picture;
    return out;
}

} // namespace tevra
