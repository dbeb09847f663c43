#pragma once

#include <QAccessibleWidget>

namespace tevra {

class MessageRow;
class TextBlockView;

// Read-only text of a widget for a screen reader: the Text interface over one plain string.
class PlainTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    PlainTextAccessible(QWidget* widget, QAccessible::Role role);

    virtual QString plainText() const = 0;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
};

// A message of the thread: its whole text is its name and its Text, who wrote it and when
// in its description; its links, buttons and blocks stay its children.
class MessageRowAccessible : public PlainTextAccessible {
public:
    explicit MessageRowAccessible(MessageRow* row);

    QString plainText() const override;
    QString text(QAccessible::Text t) const override;
    // "You · 14:05", "Claude · 14:06", "Not sent", as a screen reader says it after the words.
    static QString describe(const MessageRow* row);
    // The words of a row as read: every text block in reading order (a table's cells row by
    // row, a code block's lines), one to a line.
    static QString wordsOf(const MessageRow* row);

private:
    MessageRow* row() const;
};

// A run of text in the thread (a paragraph, a code block's lines, a table cell): its text,
// and each link in it as a child link that opens through the link policy when pressed.
class TextBlockAccessible : public PlainTextAccessible {
public:
    explicit TextBlockAccessible(TextBlockView* view);
    ~TextBlockAccessible() override;

    QString plainText() const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    TextBlockView* view() const;
    void refreshLinks() const;

    mutable QList<QAccessible::Id> linkIds_;
    mutable int revision_ = -1;
    friend class TextLinkAccessible;
};

namespace Accessibility {
// Installs the thread's interfaces (message rows, text blocks) for every one made from now
// on: after the QApplication is made, once per process.
void installThread();
// Tells a screen reader that Tab went to the link of `view` that starts at `start`.
void linkFocused(TextBlockView* view, int start);
} // namespace Accessibility

} // namespace tevra
