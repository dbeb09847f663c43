#pragma once

#include <QTimer>
#include <QWidget>

namespace tevra {

// An indeterminate circular progress indicator: an arc that turns while it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    enum class Size { small, regular, large };

    explicit BusySpinner(Size size = Size::regular, QWidget* parent = nullptr);

    static int side(Size size);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Size size_;
    int phase_ = 0;
    QTimer turn_;
};

} // namespace tevra
