#pragma once

#include "ChatAttachment.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace tevra {

class AttachmentItemView;

// The attachments of one message, stacked 6 apart at the given edge. Each path is resolved
// to a file of this computer first (AttachmentPaths): absolute paths only when allowed
// (and inside `absoluteRoot` when one is given), relative paths only inside `folder`.
class MessageAttachmentsView : public QWidget {
    Q_OBJECT

public:
    MessageAttachmentsView(const QList<ChatAttachment>& attachments, const std::optional<QString>& folder,
                           bool allowAbsolute, Qt::Alignment alignment,
                           const std::optional<QString>& absoluteRoot = std::nullopt,
                           QWidget* parent = nullptr);

    const QList<AttachmentItemView*>& items() const { return items_; }

signals:
    void contentChanged();

private:
    QList<AttachmentItemView*> items_;
};

} // namespace tevra
