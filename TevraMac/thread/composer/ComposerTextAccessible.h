#pragma once

#include <QAccessibleWidget>

namespace tevra {

class ComposerTextView;

// What assistive technology reads and writes of the composer's text field: the user's text,
// offsets and caret counted in it (the soft breaks that split a long paragraph for layout
// are no part of it), edits made as the user's own.
class ComposerTextAccessible : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
public:
    explicit ComposerTextAccessible(ComposerTextView* view);
    // Makes the field's accessible interface this one, for every field (once per process;
    // done when the program loads).
    static void install();
    // Puts the handler that recounts the field's text events in the user's text in front of
    // the update handler installed now (done by `install`).
    static void countEventsInUsersText();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    ComposerTextView* view() const;
};

} // namespace tevra
