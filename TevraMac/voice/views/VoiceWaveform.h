#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace tevra {

// A recording's peaks as a row of bars; the played part in the tint, the rest in the
// track colour. Hidden from accessibility: the note's own label tells its length.
class VoiceWaveform : public QWidget {
    Q_OBJECT

public:
    static constexpr double kBarWidth = 2.5;
    static constexpr double kGap = 2;
    static constexpr double kMinBar = 3;
    // A recorded note has 40 peaks; more (a damaged index) are folded into this many.
    static constexpr qsizetype kMaxBars = 40;

    VoiceWaveform(QList<double> peaks, double height, QColor tint, QColor track, QWidget* parent = nullptr);

    void setPeaks(QList<double> peaks);
    void setProgress(double progress);
    void setColours(QColor tint, QColor track);
    const QList<double>& peaks() const { return peaks_; }
    double progress() const { return progress_; }

    // At most kMaxBars peaks: each bar of a longer list takes the loudest of its share.
    static QList<double> fitted(QList<double> peaks);
    // The row's width for `count` bars.
    static double rowWidth(qsizetype count);
    static double barHeight(double peak, double height);
    // A bar turns to the tint once playback passes its middle.
    static bool played(qsizetype index, qsizetype count, double progress);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> peaks_;
    double progress_ = 0;
    double height_;
    QColor tint_;
    QColor track_;
};

} // namespace tevra
