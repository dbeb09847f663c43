/*
 * Draws a play or pause symbol, bare or on a white disc. The owner chooses the symbol through
 * setPlaying; a click only emits the base class's clicked and changes nothing here by itself.
 * Painting combines that state with the look and with the focus reason that focusInEvent stored.
 */
#include "VoicePlayButton.h"

#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QFocusEvent>
#include <QPainter>

namespace tevra {

using namespace Qt::StringLiterals;

VoicePlayButton::VoicePlayButton(Look look, QWidget* parent) : QAbstractButton(parent), look_(look) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // playing_ is already false, but the accessible name is still empty, so this call gets past
    // the early return and sets it.
    setPlaying(false);
}

void VoicePlayButton::setPlaying(bool playing) {
    // Called on every tick of the player: only a change is drawn.
    if (playing_ == playing && !accessibleName().isEmpty())
        return;
    playing_ = playing;
    setAccessibleName(playing ? u"Pause voice note"_s : u"Play voice note"_s);
    update();
}

QString VoicePlayButton::symbol() const {
    return playing_ ? u"pause.fill"_s : u"play.fill"_s;
}

QSize VoicePlayButton::sizeHint() const {
    return look_ == Look::plain ? QSize(16, 16) : QSize(30, 30);
}

void VoicePlayButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    else if (isDown())
        p.setOpacity(0.7);
    const QRectF frame = QRectF(rect());
    const double side = SymbolIcons::sideForPointSize(12);
    QRectF glyph(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0, side, side);
    if (look_ == Look::disc) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The shorter side sets the diameter, so the disc stays round and centred in a frame that
        // is not square: 40 by 30 gives a disc of 30.
        const double d = std::min(frame.width(), frame.height());
        p.drawEllipse(QRectF(frame.center().x() - d / 2.0, frame.center().y() - d / 2.0, d, d));
        // The triangle's weight sits left of its box: one point right looks centred.
        if (!playing_)
            glyph.translate(1, 0);
    }
    SymbolIcons::paint(&p, glyph, symbol(), TevraPalette::rust());
    if (hasFocus() && keyboardFocus_) {
        // Keeps the ring at full strength while a pressed button is drawn at 0.7.
        p.setOpacity(1);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ViewStyle::faded(palette().color(QPalette::Highlight), 0.8), 1.5));
        p.drawEllipse(frame.adjusted(1, 1, -1, -1));
    }
}

void VoicePlayButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason r = event->reason();
    // Any other reason, such as the window becoming active again, turns the ring off.
    keyboardFocus_ = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

} // namespace tevra
