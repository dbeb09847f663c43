/*
 * Shows plain text in a read-only dialog and reads such text from disk under a size limit. load()
 * touches no widget and hands back either the text or a reason, while the constructor takes text
 * already in memory, so a caller can deal with a failed read before any window exists.
 */
#include "DocumentViewer.h"

#include "ViewStyle.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tevra {

DocumentViewer::DocumentViewer(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("documentViewer"));
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Closing the dialog deletes it, so it must be created on the heap, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("documentText"));
    text_->setReadOnly(true);
    // This must follow setReadOnly(), which resets the interaction flags and would drop selection
    // by keyboard.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(ViewStyle::body());
    text_->setAccessibleName(title);
    text_->setPlainText(text);
    stack->addWidget(text_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    stack->addWidget(buttons);
    resize(640, 560);
    text_->setFocus();
}

DocumentViewer::Loaded DocumentViewer::load(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return {std::nullopt, QStringLiteral("It is missing from this installation.")};
    if (info.size() > kMaxBytes)
        return {std::nullopt, QStringLiteral("It is too large to show.")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("It could not be read: ") + file.errorString()};
    // Read at most one byte past the limit: a file that grew meanwhile is still refused.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    // A file of exactly 4194304 bytes passes; a longer one fills the read to 4194305 bytes and is
    // refused.
    if (bytes.size() > kMaxBytes)
        return {std::nullopt, QStringLiteral("It is too large to show.")};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // An empty file yields an empty text, not an absent one, so success is told by the optional
    // and not by the text's length.
    return {std::move(text), QString()};
}

} // namespace tevra
