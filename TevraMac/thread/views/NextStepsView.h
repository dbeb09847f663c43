#pragma once

#include "ChatAction.h"

#include <QList>
#include <QWidget>

namespace tevra {

class NextStepButton;

// The next steps of the newest answer: a grid of buttons whose columns are 150 to 320
// wide, 8 apart. A press sends the step's prompt (through `actionPressed`).
class NextStepsView : public QWidget {
    Q_OBJECT

public:
    explicit NextStepsView(const QList<ChatAction>& actions, QWidget* parent = nullptr);

    const QList<NextStepButton*>& buttons() const { return buttons_; }
    // Columns and their width at a width.
    static int columnsFor(int width);
    static int columnWidth(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void actionPressed(const ChatAction& action);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<NextStepButton*> buttons_;
};

} // namespace tevra
