#pragma once

#include "ChatAttachment.h"

#include <QWidget>

#include <optional>

class QMenu;

namespace tevra {

// One attachment of a message: its picture when it is a picture this computer has and can
// decode, else its file card (dimmed when the file is not here). A picture that cannot be
// decoded turns into its file card for as long as the item lives.
class AttachmentItemView : public QWidget {
    Q_OBJECT

public:
    AttachmentItemView(const ChatAttachment& attachment, const std::optional<QString>& path,
                       QWidget* parent = nullptr);

    const ChatAttachment& attachment() const { return attachment_; }
    const std::optional<QString>& path() const { return path_; }
    bool unreadable() const { return unreadable_; }
    // The file exists at `path` right now.
    bool fileExists() const;
    QWidget* content() const { return content_; }
    // The context menu's items for the file as it is now; none without the file.
    QMenu* makeMenu(QWidget* parent) const;
    // Builds the content again when the file appeared or vanished since.
    void refresh();

signals:
    // The content changed its size (a preview arrived or turned into a card).
    void contentChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();

    ChatAttachment attachment_;
    std::optional<QString> path_;
    bool unreadable_ = false;
    bool builtExisting_ = false;
    QWidget* content_ = nullptr;
};

} // namespace tevra
