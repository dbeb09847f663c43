#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace tevra {

// A small indeterminate progress spinner. It turns only while it is shown.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(int side = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int side_;
    int step_ = 0;
    QBasicTimer timer_;
};

} // namespace tevra
