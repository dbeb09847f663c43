/*
 * Paints a row of rounded bars from a list of levels. setLevels() stores the list and asks for a
 * repaint, and paintEvent lays the bars out from the right edge, using the bar width and gap of
 * VoiceWaveform.
 */
#include "LiveLevelBars.h"

#include "HiddenFromAccessibility.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceWaveform.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tevra {

LiveLevelBars::LiveLevelBars(QWidget* parent) : QWidget(parent) {
    HiddenFromAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kRowHeight));
}

void LiveLevelBars::setLevels(QList<double> levels) {
    if (levels == levels_)
        return;
    levels_ = std::move(levels);
    update();
}

double LiveLevelBars::barHeight(double level) {
    // A NaN or infinite level counts as 0. Others are not clamped: 0.5 gives 13, and 1.5 would
    // give 33, more than the row's 24.
    return (std::isfinite(level) ? level : 0.0) * 20 + 3;
}

QSize LiveLevelBars::sizeHint() const {
    // Prefers room for 48 bars, though a layout may make it narrower.
    return QSize(int(std::ceil(VoiceWaveform::rowWidth(48))), int(kRowHeight));
}

void LiveLevelBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    const QColor fill = ViewStyle::faded(TevraPalette::rust(), 0.75);
    const double mid = height() / 2.0;
    const qsizetype n = levels_.size();
    // Trailing-aligned: the newest bar sits at the right edge; the oldest fall off the left.
    double x = width() - VoiceWaveform::rowWidth(n);
    for (qsizetype i = 0; i < n; ++i, x += VoiceWaveform::kBarWidth + VoiceWaveform::kGap) {
        // Wholly left of the widget: skip the drawing. The loop header still advances x, so later
        // bars keep their places.
        if (x + VoiceWaveform::kBarWidth < 0)
            continue;
        const double h = barHeight(levels_[i]);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(x, mid - h / 2.0, VoiceWaveform::kBarWidth, h), 1.25, 1.25);
        p.fillPath(capsule, fill);
    }
}

} // namespace tevra
