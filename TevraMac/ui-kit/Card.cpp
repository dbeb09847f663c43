/*
 * Stacks widgets and nested layouts in one vertical layout and paints the rounded box behind them.
 * The layout arranges the widgets but the card is their parent, so clearContent() has to delete
 * widgets and layout items separately.
 */
#include "Card.h"

#include "ViewStyle.h"

#include <QPainter>

#include <QPainterPath>
#include <QVBoxLayout>
#include <functional>

namespace tevra {

Card::Card(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack_->setSpacing(kSpacing);
    stack_->setAlignment(Qt::AlignTop);
}

void Card::addContent(QWidget* item) {
    if (item)
        stack_->addWidget(item, 0, Qt::Alignment());
}

void Card::addContent(QLayout* item) {
    if (item)
        stack_->addLayout(item);
}

void Card::clearContent() {
    while (QLayoutItem* item = stack_->takeAt(0)) {
        // The widget goes at once, not through deleteLater(), so this must not run inside a signal
        // handler of a widget in the card.
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* l = item->layout()) {
            // A nested layout's widgets belong to this card; delete them with it.
            std::function<void(QLayout*)> drop = [&](QLayout* layout) {
                while (QLayoutItem* inner = layout->takeAt(0)) {
                    if (inner->widget())
                        delete inner->widget();
                    else if (inner->layout())
                        drop(inner->layout());
                    // Deleting a widget's item leaves the widget alive, hence the separate delete
                    // above. A nested layout is its own item, so it is emptied first and freed
                    // here.
                    delete inner;
                }
            };
            drop(l);
        }
        // For a nested layout, item and l are the same object: this one delete frees it, and
        // deleting l as well would free it twice.
        delete item;
    }
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 1-wide stroke sits inside the clip: half a pixel in from the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    p.fillPath(path, palette().color(QPalette::Base));
    QPen pen(ViewStyle::separator(palette()), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.drawPath(path);
}

} // namespace tevra
