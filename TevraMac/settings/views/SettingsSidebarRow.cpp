/*
 * Draws and sizes one sidebar row by hand on top of QAbstractButton, whose checked state serves as
 * the selection. The owner pushes selection and badge count in; a changed count refreshes the
 * accessible name, the size hint and the picture together. Focus events record how focus arrived,
 * and painting reads that to decide on the ring. The size hints, the badge rectangle and the
 * painting share the same spacing constants, so they have to change together.
 */
#include "SettingsSidebarRow.h"

#include "PageTabAccessible.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace tevra {

namespace {
QFont badgeFont() {
    return ViewStyle::font(ViewStyle::caption2().pixelSize(), QFont::DemiBold);
}
} // namespace

SettingsSidebarRow::SettingsSidebarRow(NavigationPage page, const QString& title, const QString& symbol,
                                       QWidget* parent)
    : QAbstractButton(parent), page_(page), title_(title), symbol_(symbol) {
    makePageTab(this);
    setObjectName(QStringLiteral("settings-") + rawValue(page).toLower());
    // A click toggles a checkable button before clicked() is emitted, so the listener has to call
    // setSelected() to bring the row back in line with the real selection.
    setCheckable(true);
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setText(title_);
    setFont(ViewStyle::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateAccessibleName();
}

void SettingsSidebarRow::setSelected(bool selected) {
    // The sidebar is one Tab stop, its selected row: Up and Down go from row to row, and
    // Tab goes on to the page.
    setFocusPolicy(selected ? Qt::TabFocus : Qt::NoFocus);
    // The focus policy above is set even when the checked state is already right: a new row is
    // unchecked but takes Tab, and setSelected(false) must still remove it from the Tab order.
    if (selected != isChecked()) {
        setChecked(selected);
        update();
    }
}

void SettingsSidebarRow::setBadge(int count) {
    // A negative count becomes 0, which means no badge.
    count = std::max(0, count);
    if (count == badge_)
        return;
    badge_ = count;
    updateAccessibleName();
    updateGeometry();
    update();
}

void SettingsSidebarRow::updateAccessibleName() {
    const QString& title = title_;
    // A row titled Permissions with 3 waiting is announced as "Permissions, 3".
    setAccessibleName(badge_ != 0 ? title + QStringLiteral(", ") + QString::number(badge_) : title);
}

QString SettingsSidebarRow::badgeText() const {
    return QString::number(badge_);
}

QRectF SettingsSidebarRow::badgeRect() const {
    const QFontMetricsF fm(badgeFont());
    // The 12 is 6 pixels of room on each side of the digits, and sizeHint() adds the same amount.
    // In a row 174 wide, digits 8 wide give a badge 20 wide that starts at 174 - 10 - 20 = 144.
    const double w = fm.horizontalAdvance(badgeText()) + 12;
    const double h = fm.height() + 2;
    return QRectF(width() - kPadding - w, (height() - h) / 2, w, h);
}

QSize SettingsSidebarRow::sizeHint() const {
    const QFontMetrics fm(font());
    int w = kPadding + kSymbolFrame + kSpacing + fm.horizontalAdvance(text()) + kPadding;
    if (badge_ > 0)
        w += kSpacing + int(std::ceil(QFontMetricsF(badgeFont()).horizontalAdvance(badgeText()) + 12));
    return QSize(w, std::max(kMinHeight, fm.height() + 8));
}

QSize SettingsSidebarRow::minimumSizeHint() const {
    // Room for the symbol and its padding only, 10 + 22 + 10 = 42; the title may be elided away
    // entirely.
    return QSize(kPadding * 2 + kSymbolFrame, sizeHint().height());
}

void SettingsSidebarRow::focusInEvent(QFocusEvent* event) {
    // Arrow keys in the sidebar pass the Tab reason too, so moving by them also shows the ring.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SettingsSidebarRow::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPalette pal = palette();
    if (isChecked()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.fillPath(path, ViewStyle::faded(pal.color(QPalette::Highlight), 0.18));
    }
    if (hasFocus() && keyboardFocus_) {
        QPen focus(ViewStyle::faded(pal.color(QPalette::Highlight), 0.7), 1.5);
        p.setPen(focus);
        // The pen is 1.5 wide and centred on its path, so an inset of half that keeps the whole
        // stroke inside the row.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }
    const QColor fg = isChecked() ? ViewStyle::primary(pal) : ViewStyle::secondary(pal);

    const double side = SymbolIcons::sideForPointSize(14);
    const QRectF symbolBox(kPadding + (kSymbolFrame - side) / 2, (height() - side) / 2, side, side);
    SymbolIcons::paint(&p, symbolBox, symbol_, fg);

    // The title's right limit, moved left when there is a badge so that the text elides before
    // reaching it. In a row 174 wide the title runs from 42 to 164, or to 134 beside a badge 20
    // wide.
    double right = width() - kPadding;
    if (badge_ > 0) {
        const QRectF badge = badgeRect();
        QPainterPath capsule;
        capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.fillPath(capsule, ViewStyle::red());
        p.setPen(Qt::white);
        p.setFont(badgeFont());
        p.drawText(badge, Qt::AlignCenter, badgeText());
        right = badge.left() - kSpacing;
    }
    const double textLeft = kPadding + kSymbolFrame + kSpacing;
    const QRectF textBox(textLeft, 0, std::max(0.0, right - textLeft), height());
    p.setFont(font());
    p.setPen(fg);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width()));
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

} // namespace tevra
