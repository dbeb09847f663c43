/*
 * Declares a fixed-size progress widget that needs no start or stop call: its show and hide events
 * run the animation, and painting reads the latest angle.
 */
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tevra {

// A small turning arc while the host transcribes.
class VoiceSpinner : public QWidget {
    Q_OBJECT

public:
    explicit VoiceSpinner(QWidget* parent = nullptr);

    bool spinning() const;
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* turn_;
    double angle_ = 0;
};

} // namespace tevra
