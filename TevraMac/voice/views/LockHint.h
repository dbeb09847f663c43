#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tevra {

// The padlock pill above the recording circle while the user may still slide up to lock:
// the padlock closes near the end of the slide and the bobbing chevron fades out.
class LockHint : public QWidget {
    Q_OBJECT

public:
    static constexpr double kWidth = 30;
    static constexpr double kHeight = 58;
    // Room around the pill for its shadow.
    static constexpr int kMargin = 4;

    explicit LockHint(QWidget* parent = nullptr);

    void setProgress(double progress);
    double progress() const { return progress_; }
    // The chevron's offset down (+1 at rest, -2 at the top of its bob).
    double chevronOffset() const { return chevronOffset_; }
    bool animating() const;

    static QString padlockSymbol(double progress);
    static double chevronOpacity(double progress);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* bob_;
    double progress_ = 0;
    double chevronOffset_ = 1;
};

} // namespace tevra
