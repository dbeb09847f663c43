#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tevra {

// The shape the plain empty states share: a large symbol, a title, an explanation of at
// most `maxWidth` and large buttons, centred in the whole detail area.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString symbol;
        QColor symbolColour; // invalid: the secondary text colour
        QString title;
        QFont titleFont;
        QString explanation;
        int maxWidth = 440;
        int spacing = 12;
    };

    explicit EmptyState(const Content& content, QWidget* parent = nullptr);

    QPushButton* addButton(const QString& title);
    QLabel* titleLabel() const { return title_; }
    QLabel* explanationLabel() const { return explanation_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();

    Content content_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace tevra
