/*
 * Paints a recording's peaks as rounded bars and colours them by playback progress. Peaks are
 * folded to the bar limit on entry, both in the constructor and in the setter, so the size hint
 * and the painting work from the same short list. The setters repaint, and new peaks also renew
 * the layout size.
 */
#include "VoiceWaveform.h"

#include "HiddenFromAccessibility.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tevra {

VoiceWaveform::VoiceWaveform(QList<double> peaks, double height, QColor tint, QColor track, QWidget* parent)
    : QWidget(parent), peaks_(fitted(std::move(peaks))), height_(height), tint_(std::move(tint)),
      track_(std::move(track)) {
    HiddenFromAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QList<double> VoiceWaveform::fitted(QList<double> peaks) {
    const qsizetype n = peaks.size();
    if (n <= kMaxBars)
        return peaks;
    QList<double> out(kMaxBars, 0.0);
    for (qsizetype i = 0; i < n; ++i) {
        // Spreads the peaks evenly: with 100 of them, 0 to 2 fall in bar 0 and 3 in bar 1.
        const qsizetype bar = i * kMaxBars / n;
        const double p = std::isfinite(peaks[i]) ? peaks[i] : 0.0;
        out[bar] = std::max(out[bar], p);
    }
    return out;
}

void VoiceWaveform::setPeaks(QList<double> peaks) {
    peaks = fitted(std::move(peaks));
    // Compared after folding, so a list that folds to the same bars costs no layout or repaint.
    if (peaks == peaks_)
        return;
    peaks_ = std::move(peaks);
    updateGeometry();
    update();
}

void VoiceWaveform::setProgress(double progress) {
    if (progress == progress_)
        return;
    progress_ = progress;
    update();
}

void VoiceWaveform::setColours(QColor tint, QColor track) {
    tint_ = std::move(tint);
    track_ = std::move(track);
    update();
}

// There is one gap fewer than bars: 40 bars take 40 * 2.5 + 39 * 2 = 178.
double VoiceWaveform::rowWidth(qsizetype count) {
    return count <= 0 ? 0 : double(count) * kBarWidth + double(count - 1) * kGap;
}

double VoiceWaveform::barHeight(double peak, double height) {
    // Peaks come from a stored file: anything but a number in 0 ... 1 stays in the row.
    const double p = std::isfinite(peak) ? std::clamp(peak, 0.0, 1.0) : 0.0;
    return std::max(height * p, kMinBar);
}

bool VoiceWaveform::played(qsizetype index, qsizetype count, double progress) {
    const double n = count > 0 ? double(count) : 1.0;
    // With 40 bars the first turns at 0.0125 and the last at 0.9875.
    return progress >= (double(index) + 0.5) / n;
}

QSize VoiceWaveform::sizeHint() const {
    return QSize(int(std::ceil(rowWidth(peaks_.size()))), int(std::ceil(height_)));
}

void VoiceWaveform::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double mid = height() / 2.0;
    const qsizetype n = peaks_.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Keeps a bar inside the widget when it is laid out lower than height_.
        const double h = std::min(barHeight(peaks_[i], height_), double(height()));
        const QRectF bar(double(i) * (kBarWidth + kGap), mid - h / 2.0, kBarWidth, h);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, kBarWidth / 2.0, kBarWidth / 2.0);
        p.fillPath(capsule, played(i, n, progress_) ? tint_ : track_);
    }
}

} // namespace tevra
