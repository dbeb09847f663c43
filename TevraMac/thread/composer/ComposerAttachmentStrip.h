#pragma once

#include "ComposerAttachment.h"

#include <QList>
#include <QScrollArea>

#include <functional>

class QHBoxLayout;

namespace tevra {

// The composer's files in one sideways-scrolling row, one chip each: picture, name cut in
// the middle, size, and a remove button.
class ComposerAttachmentStrip : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kChipMaxWidth = 240;

    explicit ComposerAttachmentStrip(QWidget* parent = nullptr);

    void setAttachments(const QList<ComposerAttachment>& attachments);
    const QList<ComposerAttachment>& attachments() const { return attachments_; }
    void setOnRemove(std::function<void(const QUuid&)> onRemove) { onRemove_ = std::move(onRemove); }
    // The chips in order (their objectName is "composerAttachment-" and the id).
    QList<QWidget*> chips() const;
    // The size as a chip shows it: "4 bytes", "1.2 MB"; "" for a negative size.
    static QString sizeText(qint64 size);

    QSize sizeHint() const override;
    // The chips are wider than the strip: a scroll bar under them shows the rest is there.
    bool overflows() const;
    QSize minimumSizeHint() const override;

protected:
    // A mouse wheel scrolls the row sideways: there is no scroll bar to drag.
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    QWidget* makeChip(const ComposerAttachment& item);

    QList<ComposerAttachment> attachments_;
    std::function<void(const QUuid&)> onRemove_;
    QWidget* row_;
    QHBoxLayout* layout_;
};

} // namespace tevra
