#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tevra {

// The red recording dot: fades between full and 0.2 opacity about once every 1.1 s while
// it is shown.
class BlinkingDot : public QWidget {
    Q_OBJECT

public:
    static constexpr double kDiameter = 9;

    explicit BlinkingDot(QWidget* parent = nullptr);

    bool animating() const;

    QSize sizeHint() const override { return QSize(9, 9); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* animation_;
    double opacity_ = 1;
};

} // namespace tevra
