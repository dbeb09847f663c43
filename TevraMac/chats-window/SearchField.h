#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class QLabel;

namespace tevra {

// The search box over the chat list: a magnifying glass, the field ("chatSearch") and,
// while there is text, a clear button.
class SearchField : public QWidget {
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

    QString text() const;
    // Shows the text without sending textEdited.
    void setText(const QString& text);
    // Empties the field, as its clear button and Escape do.
    void clear();
    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }

signals:
    // The user changed the text (typing, clearing).
    void textEdited(const QString& text);
    // Down in the field: the keyboard is to go on to the chats found.
    void downPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showClear();
    void tint();

    QLabel* glass_ = nullptr;
    QLineEdit* field_ = nullptr;
    bool syncing_ = false;
    QToolButton* clear_ = nullptr;
};

} // namespace tevra
