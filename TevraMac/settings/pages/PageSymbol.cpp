/*
 * Draws a named one-colour symbol, either as a widget or straight onto a given painter. Both ways
 * end in the static paint(), which asks SymbolIcons first and falls back to the shapes in
 * drawOwn(). The setters only schedule a repaint, as the widget's size is fixed by its side at
 * construction.
 */
#include "PageSymbol.h"

#include "SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace tevra {

namespace {

// The page symbols the shared symbol table does not hold.
const QStringList& ownNames() {
    // These names must match the branches of drawOwn(): paint() skips a name that is not listed,
    // and a listed name without a branch draws nothing.
    static const QStringList names{QStringLiteral("lock.circle"), QStringLiteral("questionmark.circle"),
                                   QStringLiteral("arrow.down.circle")};
    return names;
}

// Draws on a 24-unit square.
void drawOwn(QPainter* p, const QString& name, const QColor& colour) {
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const QRectF circle(3, 3, 18, 18);
    if (name == QLatin1String("lock.circle")) {
        p->drawEllipse(circle);
        p->drawRoundedRect(QRectF(8.5, 11, 7, 5.5), 1, 1);
        QPainterPath shackle;
        shackle.moveTo(9.8, 11);
        shackle.lineTo(9.8, 9.6);
        // Half a turn clockwise from the left end (9.8, 9.6) over the top to (14.2, 9.6), where
        // the right leg goes down.
        shackle.arcTo(QRectF(9.8, 7.4, 4.4, 4.4), 180, -180);
        shackle.lineTo(14.2, 11);
        p->drawPath(shackle);
    } else if (name == QLatin1String("questionmark.circle")) {
        p->drawEllipse(circle);
        QPainterPath q;
        q.moveTo(9.6, 9.8);
        // Clockwise by 230 degrees from the left, past the top and right, ending at the lower
        // right, from where the stem runs back to the middle.
        q.arcTo(QRectF(9.6, 7.2, 4.8, 4.8), 180, -230);
        q.lineTo(12, 13.6);
        p->drawPath(q);
        p->setBrush(colour);
        p->setPen(Qt::NoPen);
        p->drawEllipse(QPointF(12, 16.6), 1.1, 1.1);
    } else if (name == QLatin1String("arrow.down.circle")) {
        p->drawEllipse(circle);
        p->drawLine(QPointF(12, 7.5), QPointF(12, 16));
        p->drawPolyline(QPolygonF({QPointF(8.5, 12.6), QPointF(12, 16.1), QPointF(15.5, 12.6)}));
    }
}

} // namespace

PageSymbol::PageSymbol(const QString& name, double side, QWidget* parent)
    : QWidget(parent), name_(name), side_(side) {
    setFixedSize(sizeHint());
    setAccessibleName(QString());
}

void PageSymbol::setName(const QString& name) {
    if (name_ == name)
        return;
    name_ = name;
    update();
}

void PageSymbol::setColour(const std::optional<QColor>& colour) {
    if (colour_ == colour)
        return;
    colour_ = colour;
    update();
}

QColor PageSymbol::colour() const {
    return colour_.value_or(palette().color(QPalette::WindowText));
}

QSize PageSymbol::sizeHint() const {
    // Rounds to the nearest pixel: 13.4 gives 13 and 13.5 gives 14.
    const int s = int(side_ + 0.5);
    return {s, s};
}

void PageSymbol::paint(QPainter* painter, const QRectF& rect, const QString& name, const QColor& colour) {
    if (SymbolIcons::has(name)) {
        SymbolIcons::paint(painter, rect, name, colour);
        return;
    }
    if (!ownNames().contains(name))
        return;
    const double side = std::min(rect.width(), rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Centres the largest square that fits: in a 30 by 20 rect the side is 20, the origin moves 5
    // to the right and the scale is 20/24. The save and restore around it keep the caller's
    // transform, pen and brush.
    painter->translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter->scale(side / 24.0, side / 24.0);
    drawOwn(painter, name, colour);
    painter->restore();
}

void PageSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A disabled symbol takes the palette's disabled text colour, even when a colour of its own is
    // set.
    paint(&p, QRectF(rect()), name_,
          isEnabled() ? colour() : palette().color(QPalette::Disabled, QPalette::WindowText));
}

} // namespace tevra
