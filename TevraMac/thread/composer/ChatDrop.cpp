#include "ChatDrop.h"

#include "ChatHub.h"
#include "ComposerModel.h"
#include "PasteboardAttachments.h"

#include <QMimeData>

namespace tevra {

namespace {

// A drop takes a picture of any type the source offers (JPEG, GIF …), the first one
// listed; pasting keeps to PNG and TIFF.
QByteArray anyPicture(const QMimeData* data) {
    if (!data)
        return {};
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QStringLiteral("image/"), Qt::CaseInsensitive))
            continue;
        QByteArray bytes = data->data(format);
        if (!bytes.isEmpty())
            return bytes;
    }
    return {};
}

PasteboardAttachments readDrop(const QMimeData* data) {
    PasteboardAttachments found = PasteboardAttachments::read(data, false);
    if (found.kind == PasteboardAttachments::Kind::nothing) {
        found.image = anyPicture(data);
        if (!found.image.isEmpty())
            found.kind = PasteboardAttachments::Kind::image;
    }
    return found;
}

} // namespace

bool ChatDrop::accepts(const QMimeData* data) {
    return readDrop(data).kind != PasteboardAttachments::Kind::nothing;
}

bool ChatDrop::take(const QMimeData* data, ChatHub& hub) {
    const PasteboardAttachments found = readDrop(data);
    switch (found.kind) {
    case PasteboardAttachments::Kind::files: {
        // One drop is one change: a file taken after a refused one leaves the refusal shown.
        std::optional<QString> refused;
        for (const QUrl& url : found.files) {
            hub.attach({url});
            if (const auto& error = hub.composer()->attachmentError())
                refused = error;
        }
        if (refused && !hub.composer()->attachmentError())
            hub.composer()->setAttachmentError(refused);
        return true;
    }
    case PasteboardAttachments::Kind::image:
        hub.attachImage(found.image);
        return true;
    case PasteboardAttachments::Kind::nothing:
        break;
    }
    return false;
}

} // namespace tevra
