#pragma once

#include <QTimer>
#include <QWidget>

namespace tevra {

// The one indeterminate progress indicator of the windows: a faint ring with an arc that
// turns while the spinner is shown, and stands still (no timer) while it is hidden.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    // Sides in points that the windows use.
    static constexpr int kSmall = 16;
    static constexpr int kRegular = 24;
    static constexpr int kLarge = 32;

    explicit BusySpinner(int side = kSmall, QWidget* parent = nullptr);

    bool spinning() const { return turn_.isActive(); }
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    int phase_ = 0;
    QTimer turn_;
};

} // namespace tevra
