#pragma once

#include "ConnectionDot.h"

#include <QAbstractButton>

#include <optional>

namespace tevra {

// One item of the folder rail: a symbol with its unread badge or status dot, and a title
// under it. Checked while selected (a screen reader hears it as selected); a click only
// reports itself, the rail decides what is selected.
class RailItem : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QString title;
        QString symbol;
        int unread = 0;
        bool selected = false;
        QString help;
        std::optional<ConnectionDot> dot;
        friend bool operator==(const Look&, const Look&) = default;
    };

    explicit RailItem(QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    // What the badge reads: the count below 100, else "99+"; empty without unread chats.
    QString badgeText() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int titleHeight() const;

    Look look_;
    // The focus ring shows only when the keyboard brought the focus.
    bool keyboardFocus_ = false;
};

} // namespace tevra
