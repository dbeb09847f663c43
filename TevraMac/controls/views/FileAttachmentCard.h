#pragma once

#include "ChatAttachment.h"

#include <QAbstractButton>

#include <optional>

namespace tevra {

// A file of a message as a card: its icon, name and size. A click opens it (or shows it
// in the file manager); without a file on this computer the card is dimmed and says so.
class FileAttachmentCard : public QAbstractButton {
    Q_OBJECT

public:
    FileAttachmentCard(const ChatAttachment& attachment, const std::optional<QString>& path,
                       QWidget* parent = nullptr);

    // The second line: the size, "File", "No longer on this computer" or "Not on this computer".
    static QString detailText(const ChatAttachment& attachment, bool onThisMac);
    const QString& detail() const { return detail_; }
    bool onThisMac() const { return path_.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatAttachment attachment_;
    std::optional<QString> path_;
    QString detail_;
    QIcon icon_;
};

} // namespace tevra
