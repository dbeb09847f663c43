/*
 * Shows one attachment by swapping a single child widget: an image view for an existing file of
 * kind "image", otherwise a file card. The choice is made in build() from the file's presence on
 * disk and the unreadable_ flag, and showEvent and refresh() run it again only when that presence
 * has changed. A failed decode comes back from the child as a signal and leads to one more build,
 * which then picks the card.
 */
#include "AttachmentItemView.h"

#include "AttachmentFileActions.h"
#include "FileAttachmentCard.h"
#include "ImageAttachmentView.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace tevra {

AttachmentItemView::AttachmentItemView(const ChatAttachment& attachment, const std::optional<QString>& path,
                                       QWidget* parent)
    : QWidget(parent), attachment_(attachment), path_(path) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties this widget's minimum and maximum size to the layout's, so the item follows its content
    // when a card replaces a picture or a preview arrives.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    build();
}

bool AttachmentItemView::fileExists() const {
    return path_ && QFileInfo::exists(*path_);
}

void AttachmentItemView::build() {
    if (content_) {
        layout()->removeWidget(content_);
        // The unreadable signal of the old picture can be what called build(), so the old widget
        // must outlive this call; deleting it at once would destroy the sender during its own
        // emission.
        content_->deleteLater();
    }
    // Remembered as the basis for refresh(), which compares it with the disk later.
    builtExisting_ = fileExists();
    if (attachment_.kind == QStringLiteral("image") && builtExisting_ && !unreadable_) {
        auto* image = new ImageAttachmentView(*path_, attachment_.name, this);
        // A preview found in the cache is delivered inside the image view's constructor, before
        // these connections exist. Nothing is lost: only non-null images are cached, so that path
        // has no unreadable signal to miss, and build() itself emits contentChanged below.
        connect(image, &ImageAttachmentView::unreadable, this, [this] {
            unreadable_ = true;
            build();
        });
        connect(image, &ImageAttachmentView::previewArrived, this, [this] {
            updateGeometry();
            emit contentChanged();
        });
        content_ = image;
    } else {
        content_ = new FileAttachmentCard(attachment_, builtExisting_ ? path_ : std::nullopt, this);
    }
    static_cast<QVBoxLayout*>(layout())->addWidget(content_, 0, Qt::AlignLeft);
    content_->show();
    updateGeometry();
    emit contentChanged();
}

void AttachmentItemView::refresh() {
    if (fileExists() != builtExisting_)
        build();
}

void AttachmentItemView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

QMenu* AttachmentItemView::makeMenu(QWidget* parent) const {
    if (!fileExists())
        return nullptr;
    auto* menu = new QMenu(parent);
    const QString path = *path_;
    const QString name = attachment_.name;
    const bool direct = AttachmentFileActions::opensDirectly(path);
    menu->addAction(direct ? QStringLiteral("Open") : QStringLiteral("Show in File Manager"),
                    [path] { AttachmentFileActions::open(path); });
    if (direct)
        menu->addAction(QStringLiteral("Show in File Manager"),
                        [path] { AttachmentFileActions::reveal(path); });
    // The menu's parent is the caller's choice, so the menu may outlive this item; the save dialog
    // then gets a null parent instead of a dangling one.
    QPointer<QWidget> owner(const_cast<AttachmentItemView*>(this));
    menu->addAction(QStringLiteral("Save As…"),
                    [path, name, owner] { AttachmentFileActions::saveCopy(path, name, owner); });
    menu->addAction(QStringLiteral("Copy"), [path] { AttachmentFileActions::copy(path); });
    return menu;
}

void AttachmentItemView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace tevra
