#pragma once

#include "ChatAction.h"

#include <QAbstractButton>

namespace tevra {

// A next step the agent proposed, as a capsule in the accent colour; its tool tip is the
// prompt it sends. Stronger tint and border while pressed.
class NextStepButton : public QAbstractButton {
    Q_OBJECT

public:
    NextStepButton(const ChatAction& action, QWidget* parent = nullptr);

    const ChatAction& action() const { return action_; }
    static double tintOpacity(bool pressed) { return pressed ? 0.22 : 0.10; }
    static double borderOpacity(bool pressed) { return pressed ? 0.8 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatAction action_;
};

} // namespace tevra
