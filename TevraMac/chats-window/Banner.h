#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tevra {

// One note at the top of the chat list: a symbol in the tint, the text (plain, wrapping,
// selectable), an optional action and an optional dismiss cross, on the tint at 12 %.
class Banner : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString title;
        std::function<void()> run;
    };

    Banner(const QString& symbol, const QColor& tint, const QString& text, std::optional<Action> action,
           std::function<void()> onDismiss, QWidget* parent = nullptr);

    QString text() const;
    QColor tint() const { return tint_; }
    QString symbol() const { return symbol_; }
    QPushButton* actionButton() const { return action_; }
    QToolButton* dismissButton() const { return dismiss_; }

    // Updates in place; a banner keeps its widget (and the reader's selection) while its
    // source stays.
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    QLabel* label_ = nullptr;
    QString text_; // as given; the label may show it isolated or cut short
    QPushButton* action_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

} // namespace tevra
