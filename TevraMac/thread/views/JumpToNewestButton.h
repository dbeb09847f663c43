#pragma once

#include <QAbstractButton>

namespace tevra {

// The round arrow in the thread's corner that jumps back to the newest message; shown only
// while the reader has scrolled up in a chat with messages.
class JumpToNewestButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit JumpToNewestButton(QWidget* parent = nullptr);
    // Shows or hides it by the rule above.
    void follow(bool atBottom, bool hasMessages);
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tevra
