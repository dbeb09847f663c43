#include "ChatDrop.h"

#include "ChatHub.h"
#include "PasteboardAttachments.h"

#include <QMimeData>

namespace tevra {

const QStringList& ChatDrop::types() {
    static const QStringList list = [] {
        QStringList out{QStringLiteral("text/uri-list")};
        out += PasteboardAttachments::imageTypes();
        out += QStringLiteral("application/x-qt-image");
        return out;
    }();
    return list;
}

bool ChatDrop::accepts(const QMimeData* data) {
    const PasteboardAttachments found = PasteboardAttachments::read(data, false);
    return found.kind != PasteboardAttachments::Kind::nothing;
}

bool ChatDrop::take(const QMimeData* data, ChatHub& hub) {
    const PasteboardAttachments found = PasteboardAttachments::read(data, false);
    switch (found.kind) {
    case PasteboardAttachments::Kind::files:
        for (const QUrl& url : found.files)
            hub.attach({url});
        return true;
    case PasteboardAttachments::Kind::image:
        hub.attachImage(found.image);
        return true;
    case PasteboardAttachments::Kind::nothing:
        break;
    }
    return false;
}

} // namespace tevra
