/*
 * Builds a column with one item for each attachment, in the order given, and passes the items'
 * size changes on through its own signal. The list is fixed at construction.
 */
#include "MessageAttachmentsView.h"

#include "AttachmentItemView.h"
#include "AttachmentPaths.h"

#include <QVBoxLayout>

namespace tevra {

MessageAttachmentsView::MessageAttachmentsView(const QList<ChatAttachment>& attachments,
                                               const std::optional<QString>& folder, bool allowAbsolute,
                                               Qt::Alignment alignment,
                                               const std::optional<QString>& absoluteRoot, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("messageAttachments"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const ChatAttachment& a : attachments) {
        // A path that is refused resolves to nothing but still gets an item, which shows as a card
        // without a file. So items() matches the attachments index by index.
        auto* item = new AttachmentItemView(
            a, AttachmentPaths::resolve(a.path, folder, allowAbsolute, absoluteRoot), this);
        // The item's first build has already emitted by now; only later changes reach the parent.
        connect(item, &AttachmentItemView::contentChanged, this, &MessageAttachmentsView::contentChanged);
        layout->addWidget(item, 0, alignment | Qt::AlignTop);
        items_.append(item);
    }
}

} // namespace tevra
