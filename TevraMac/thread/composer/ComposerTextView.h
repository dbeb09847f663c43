#pragma once

#include "ComposerTextMeasure.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTextEdit>
#include <QUrl>

#include <functional>

namespace tevra {

// The composer's text field: Return sends and Shift+Return or Alt+Return breaks the line
// (Return while an input method composes is the input method's); it grows from one line
// to `maxLines` and then scrolls; pasted or dropped files and pictures are attached, not
// inserted; the model may replace the text at any time without breaking typing or a
// composition in progress. Plain text only. Spell checking is not offered: Qt has none.
// Qt lays a document out a block at a time, so a paragraph longer than `kLayoutBlock` is
// held as several blocks joined by soft breaks: they are shown as line ends but are no
// part of the text, which `text()` gives exactly as the user wrote it.
class ComposerTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit ComposerTextView(QWidget* parent = nullptr);

    // The font of the text, of the measuring and of the line height.
    static QFont textFont();
    static constexpr int kVerticalInset = 6;
    // The longest run of a paragraph a loaded or pasted text puts in one layout block.
    static constexpr int kLayoutBlock = 4096;

    // The user's text: the document's without its soft breaks.
    QString text() const;
    // The user's text between two positions of the document.
    QString textBetween(int from, int to) const;
    // The user's offset of a document position, and the document position of an offset.
    int offsetOf(int position) const;
    int positionOf(int offset) const;
    // Whether the text holds soft breaks now or did before the edit being announced.
    bool hasSoftBreaks() const { return softBreaks_ > 0 || countSoftBreaks() > 0; }
    // How many soft breaks the edit at `position` that left `added` characters there took
    // away (while the edit is being announced, before the field has taken it in).
    int softBreaksRemovedBy(int position, int added) const;
    // Replaces the user's text between two offsets as an edit of the user's (undoable).
    void replaceText(int fromOffset, int toOffset, const QString& text);

    void setOnSubmit(std::function<void()> submit) { onSubmit_ = std::move(submit); }
    void setOnTextChanged(std::function<void(const QString&)> changed) {
        onTextChanged_ = std::move(changed);
    }
    void setOnPasteFiles(std::function<void(const QList<QUrl>&)> files) { onPasteFiles_ = std::move(files); }
    void setOnPasteImage(std::function<void(const QByteArray&)> image) { onPasteImage_ = std::move(image); }

    // The model's text: shown unless it is already there; while this view writes the
    // model it waits for the next turn, and while an input method composes for a later
    // call. A replacement puts the caret at the end and clears the undo history.
    void showText(const QString& text);
    // Every new token asks for the keyboard focus, retried while the field has no window.
    void setFocusToken(int token);
    // Asked right before the view takes the focus for a token; false leaves it.
    void setFocusClaim(std::function<bool()> claim) { focusClaim_ = std::move(claim); }
    void setMaxLines(int lines);
    bool hasMarkedText() const { return marked_; }

signals:
    void wantedHeightChanged(int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void edited();
    // Inserts the user's text at the cursor, long paragraphs split by soft breaks.
    static void insertSplit(QTextCursor& cursor, const QString& text);
    static bool startsAfterSoftBreak(const QTextBlock& block);
    // Deleting across a soft break deletes the user's character beyond it.
    void stepOverSoftBreak(QKeyEvent* event);
    void dropSoftFormat();
    int countSoftBreaks() const;
    void takeFocus(int attempts);
    void measure();
    // The drag carries files or a picture for the field to attach.
    static bool carriesAttachments(const QMimeData* data);

    std::function<void()> onSubmit_;
    std::function<void(const QString&)> onTextChanged_;
    std::function<void(const QList<QUrl>&)> onPasteFiles_;
    std::function<void(const QByteArray&)> onPasteImage_;
    QString wanted_;
    bool inTextViewCall_ = false;
    bool replacing_ = false;
    int softBreaks_ = 0;
    bool showPending_ = false;
    bool marked_ = false;
    int focusToken_ = std::numeric_limits<int>::min();
    std::function<bool()> focusClaim_;
    int maxLines_ = 8;
    int wantedHeight_ = 30;
    double lastWidth_ = 0;
    ComposerTextMeasure measurer_;
};

} // namespace tevra
