#include "PageSymbol.h"

#include "SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace tevra {

namespace {

const QStringList& ownNames() {
    static const QStringList names{
        QStringLiteral("checkmark.circle.fill"), QStringLiteral("lock.circle"),
        QStringLiteral("questionmark.circle"),   QStringLiteral("person.crop.circle.badge.exclamationmark"),
        QStringLiteral("arrow.down.circle"),     QStringLiteral("clock"),
        QStringLiteral("laptopcomputer"),        QStringLiteral("iphone")};
    return names;
}

// Draws on a 24-unit square.
void drawOwn(QPainter* p, const QString& name, const QColor& colour) {
    QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const QRectF circle(3, 3, 18, 18);
    if (name == QLatin1String("checkmark.circle.fill")) {
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawEllipse(QRectF(2, 2, 20, 20));
        p->setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPolyline(QPolygonF({QPointF(7.5, 12.3), QPointF(10.6, 15.4), QPointF(16.5, 8.8)}));
    } else if (name == QLatin1String("lock.circle")) {
        p->drawEllipse(circle);
        p->drawRoundedRect(QRectF(8.5, 11, 7, 5.5), 1, 1);
        QPainterPath shackle;
        shackle.moveTo(9.8, 11);
        shackle.lineTo(9.8, 9.6);
        shackle.arcTo(QRectF(9.8, 7.4, 4.4, 4.4), 180, -180);
        shackle.lineTo(14.2, 11);
        p->drawPath(shackle);
    } else if (name == QLatin1String("questionmark.circle")) {
        p->drawEllipse(circle);
        QPainterPath q;
        q.moveTo(9.6, 9.8);
        q.arcTo(QRectF(9.6, 7.2, 4.8, 4.8), 180, -230);
        q.lineTo(12, 13.6);
        p->drawPath(q);
        p->setBrush(colour);
        p->setPen(Qt::NoPen);
        p->drawEllipse(QPointF(12, 16.6), 1.1, 1.1);
    } else if (name == QLatin1String("person.crop.circle.badge.exclamationmark")) {
        p->drawEllipse(QRectF(2, 3, 17, 17));
        p->drawEllipse(QRectF(8, 6.8, 5, 5));
        QPainterPath body;
        body.moveTo(5.6, 17.2);
        body.cubicTo(7, 13.8, 14, 13.8, 15.4, 17.2);
        p->drawPath(body);
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawEllipse(QRectF(15, 1, 8, 8));
        p->setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(19, 3), QPointF(19, 5.4));
        p->drawPoint(QPointF(19, 7.2));
    } else if (name == QLatin1String("arrow.down.circle")) {
        p->drawEllipse(circle);
        p->drawLine(QPointF(12, 7.5), QPointF(12, 16));
        p->drawPolyline(QPolygonF({QPointF(8.5, 12.6), QPointF(12, 16.1), QPointF(15.5, 12.6)}));
    } else if (name == QLatin1String("clock")) {
        p->drawEllipse(circle);
        p->drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
    } else if (name == QLatin1String("laptopcomputer")) {
        p->drawRoundedRect(QRectF(5, 6, 14, 9.5), 1.2, 1.2);
        p->drawLine(QPointF(2.5, 18), QPointF(21.5, 18));
    } else if (name == QLatin1String("iphone")) {
        p->drawRoundedRect(QRectF(7.5, 2.5, 9, 19), 2.2, 2.2);
        p->drawLine(QPointF(10.8, 5), QPointF(13.2, 5));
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
    const int s = int(side_ + 0.5);
    return {s, s};
}

bool PageSymbol::has(const QString& name) {
    return ownNames().contains(name) || SymbolIcons::has(name);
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
    painter->translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter->scale(side / 24.0, side / 24.0);
    drawOwn(painter, name, colour);
    painter->restore();
}

void PageSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(&p, QRectF(rect()), name_,
          isEnabled() ? colour() : palette().color(QPalette::Disabled, QPalette::WindowText));
}

} // namespace tevra
