#pragma once

#include <QFrame>

class QLayout;
class QVBoxLayout;

namespace tevra {

// A bordered, rounded box that groups one section of a page: its items stack from the top,
// 12 apart, inside 16 of padding, on the control background with a 1-wide separator border
// of radius 8.
class Card : public QFrame {
    Q_OBJECT

public:
    static constexpr int kPadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr double kRadius = 8;

    explicit Card(QWidget* parent = nullptr);

    void addContent(QWidget* item);
    void addContent(QLayout* item);
    // Removes and deletes every item, for a card whose content is rebuilt.
    void clearContent();
    QVBoxLayout* contentLayout() const { return stack_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* stack_ = nullptr;
};

} // namespace tevra
