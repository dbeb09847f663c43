/*
 * Places one button for each action in a grid of equal columns, by hand and without a layout. The
 * height and the button places come from the same column count, and a click goes out as
 * `actionPressed` with a copy of its action.
 */
#include "NextStepsView.h"

#include "NextStepButton.h"

namespace tevra {

namespace {
constexpr int kMin = 150, kMax = 320, kGap = 8;
}

NextStepsView::NextStepsView(const QList<ChatAction>& actions, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("nextSteps"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    for (const ChatAction& a : actions) {
        auto* button = new NextStepButton(a, this);
        connect(button, &QAbstractButton::clicked, this, [this, a] { emit actionPressed(a); });
        buttons_.append(button);
    }
}

int NextStepsView::columnsFor(int width) {
    // Each column takes 150 and a gap of 8; the added gap makes up for the last column having
    // none. So 466 gives 474 / 158 = 3, but 465 gives 2.
    return std::max(1, (width + kGap) / (kMin + kGap));
}

int NextStepsView::columnWidth(int width) {
    const int n = columnsFor(width);
    return std::clamp((width - kGap * (n - 1)) / n, 1, kMax);
}

int NextStepsView::heightForWidth(int width) const {
    if (buttons_.isEmpty())
        return 0;
    // Rounded up: 5 buttons in 3 columns make 7 / 3 = 2 rows.
    const int rows = int((buttons_.size() + columnsFor(width) - 1) / columnsFor(width));
    const int h = buttons_.first()->sizeHint().height();
    return rows * h + (rows - 1) * kGap;
}

QSize NextStepsView::sizeHint() const {
    return {2 * kMin + kGap, heightForWidth(2 * kMin + kGap)};
}

QSize NextStepsView::minimumSizeHint() const {
    return {kMin, heightForWidth(kMin)};
}

void NextStepsView::resizeEvent(QResizeEvent*) {
    const int n = columnsFor(width()), w = columnWidth(width());
    for (int i = 0; i < buttons_.size(); ++i) {
        const int h = buttons_[i]->sizeHint().height();
        buttons_[i]->setGeometry((i % n) * (w + kGap), (i / n) * (h + kGap), w, h);
    }
}

} // namespace tevra
