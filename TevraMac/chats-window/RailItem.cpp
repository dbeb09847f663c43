/*
 * Draws one item of the folder rail and keeps its size, checked state and accessible texts in step
 * with a Look. The owner hands a whole Look to setLook, which stores it and asks for a new layout
 * only when the height may change; painting then reads everything from the stored Look. Height and
 * drawing both go through titleFont and titleLines, so the space reserved matches the lines drawn.
 * Clicks never change the checked state here: only setLook does.
 */
#include "RailItem.h"

#include "HostText.h"
#include "PageTabAccessible.h"
#include "StatusDot.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QFocusEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>

#include <cmath>

namespace tevra {

namespace {

constexpr int kWidth = 64;
constexpr int kPadY = 6;
constexpr int kSpacing = 3;
constexpr QSize kSymbolFrame(30, 24);
constexpr int kTitleWidth = 64;

// The selected title is bolder and so wider: it may wrap into two lines where the plain one needs
// a single line.
QFont titleFont(bool selected) {
    return ViewStyle::font(10, selected ? QFont::DemiBold : QFont::Normal);
}

// The title in at most two centred lines, the second cut short.
QStringList titleLines(const QString& title, const QFont& font) {
    QStringList out;
    const QFontMetricsF fm(font);
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(kTitleWidth);
        if (n == 1) {
            // The second line takes all the text that is left, not just what the layout would fit
            // there, so that elidedText can see the overflow and end it with an ellipsis.
            out << fm.elidedText(title.mid(line.textStart()), Qt::ElideRight, kTitleWidth);
            break;
        }
        out << title.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

} // namespace

RailItem::RailItem(QWidget* parent) : QAbstractButton(parent) {
    makePageTab(this);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RailItem::setLook(const Look& look) {
    if (look_ == look)
        return;
    // Only the title and its weight affect the line count, and with it the height; a new badge,
    // dot or symbol needs just a repaint.
    const bool resize = look_.title != look.title || look_.selected != look.selected;
    // Stored before updateGeometry, because sizeHint measures the title from look_.
    look_ = look;
    setChecked(look.selected);
    ViewStyle::setToolTip(this, look.help);
    QString name = look.title;
    if (look.unread >= 1)
        name += QStringLiteral(", ") + QString::number(look.unread) + QStringLiteral(" unread");
    setAccessibleName(name);
    setAccessibleDescription(look.help);
    if (resize)
        updateGeometry();
    update();
}

void RailItem::focusInEvent(QFocusEvent* event) {
    // Focus set by code or by a window coming to the front has another reason, so it draws no
    // ring.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
    // A folder reached by the keyboard is scrolled into sight.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        // Only the nearest scroll area around the item is moved, with 4 pixels kept free above or
        // below.
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(this, 0, 4);
            break;
        }
    }
}

void RailItem::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

QString RailItem::badgeText() const {
    if (look_.unread < 1)
        return QString();
    return look_.unread < 100 ? QString::number(look_.unread) : QStringLiteral("99+");
}

int RailItem::titleHeight() const {
    const QFont f = titleFont(look_.selected);
    // Rounded up once for the whole title, so a fractional line height does not clip the last
    // line.
    return int(std::ceil(QFontMetricsF(f).height() * titleLines(look_.title, f).size()));
}

QSize RailItem::sizeHint() const {
    // With one title line this is 6 + 24 + 3 + line height + 6; paintEvent starts the title at 33,
    // the sum of the first three.
    return QSize(kWidth, kPadY + kSymbolFrame.height() + kSpacing + titleHeight() + kPadY);
}

void RailItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    if (look_.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(ViewStyle::faded(TevraPalette::rust(), 0.14));
        p.drawRoundedRect(box, 9, 9);
    }
    if (hasFocus() && keyboardFocus_) {
        QPen focus(ViewStyle::faded(palette().color(QPalette::Highlight), 0.8), 1.5);
        p.setPen(focus);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
    }
    const QColor foreground = look_.selected ? TevraPalette::rust() : ViewStyle::secondary(palette());

    const QRectF frame((width() - kSymbolFrame.width()) / 2.0, kPadY, kSymbolFrame.width(),
                       kSymbolFrame.height());
    const double side = SymbolIcons::sideForPointSize(18);
    SymbolIcons::paint(&p, QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side),
                       look_.symbol, foreground);

    // The badge sits over the symbol's top-trailing corner.
    if (look_.unread >= 1) {
        const QFont f = ViewStyle::font(9, QFont::Bold);
        const QFontMetricsF fm(f);
        const QString text = badgeText();
        // Never narrower than it is high: a single digit sits in a circle, while "99+" stretches
        // it into a pill.
        const double w = std::max(fm.horizontalAdvance(text) + 8, fm.height() + 2);
        const double h = fm.height() + 2;
        // The right edge is fixed and a longer count grows to the left. In an item 64 wide the
        // symbol's frame ends at 47 and the badge at 57, still inside the item.
        const QRectF badge(frame.right() + 10 - w, frame.top() - 5, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(TevraPalette::rust());
        p.drawRoundedRect(badge, h / 2, h / 2);
        p.setFont(f);
        p.setPen(Qt::white);
        // The badge takes the dot's place: with unread chats no dot is drawn, and an online
        // connection shows none either.
        p.drawText(badge, Qt::AlignCenter, text);
    } else if (look_.dot && *look_.dot != ConnectionDot::online) {
        const QRectF dot(frame.right() + 4 - 7, frame.top() - 2, 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(StatusDot::colour(*look_.dot, palette()));
        p.drawEllipse(dot);
    }

    const QFont f = titleFont(look_.selected);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(foreground);
    double y = frame.bottom() + kSpacing;
    for (const QString& line : titleLines(look_.title, f)) {
        // A folder's name is the host's: its direction controls never reorder what is drawn.
        p.drawText(QRectF((width() - kTitleWidth) / 2.0, y, kTitleWidth, fm.height()), Qt::AlignCenter,
                   HostText::shown(line));
        y += fm.height();
    }
}

} // namespace tevra
