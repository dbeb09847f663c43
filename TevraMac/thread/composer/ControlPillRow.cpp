/*
 * Lays out and paints one menu row by hand, as a checkable button without child widgets. The
 * measuring helpers are shared: subtitleRect gives the text column and subtitleLines the broken
 * subtitle, and both sizeHint and paintEvent go through them. A change to the spacing in one of
 * those two must be made in the other, or text is cut off or leaves a gap. Hover and keyboard
 * focus feed the same background highlight.
 */
#include "ControlPillRow.h"

#include "MenuRowButtonStyle.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

namespace tevra {

namespace {
// Text starts at kPadX + kCheck + kGap = 28 in every row, selected or not, so the labels line up.
constexpr int kPadX = 8;
constexpr int kPadY = 5;
constexpr int kCheck = 14;
constexpr int kGap = 6;
constexpr int kTrailingGap = 8;

// Used both to measure the trailing text and to draw it; with two different fonts the label could
// run into it.
QFont trailingFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    return f;
}

// The subtitle cut to at most two lines at that width.
QStringList subtitleLines(const QString& text, const QFont& font, double width) {
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    qsizetype start = 0;
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's start and length are read, since this call does
        // the breaking.
        line.setLineWidth(width);
        start = line.textStart();
        out.append(text.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    // Text is left over after the second line. If that line starts at 40 and holds 39 characters
    // of a 90-character text, 79 < 90, so it is made again from character 40 to the end and elided
    // to the width.
    if (out.size() == 2 && start + out.last().size() < text.size()) {
        const QFontMetricsF fm(font);
        out.last() = fm.elidedText(text.mid(start), Qt::ElideRight, width);
    }
    return out;
}
} // namespace

// The given width is kept for sizeHint, which is asked before the layout has settled width().
ControlPillRow::ControlPillRow(const ControlPill::Option& option, const QString& identifier, int width,
                               QWidget* parent)
    : QAbstractButton(parent), option_(option), width_(width) {
    // An empty id would leave the name without an ending, so the default row ends in
    // "-option-default".
    setObjectName(identifier + QStringLiteral("-option-") +
                  (option.id.isEmpty() ? QStringLiteral("default") : option.id));
    setText(option.label);
    setAccessibleName(option.label);
    if (option.subtitle && !option.subtitle->isEmpty())
        setAccessibleDescription(*option.subtitle);
    // The selected row reads as checked to a screen reader, one of the menu's options as a
    // radio button does (Qt's own exclusivity would pick a row as the arrows move over it).
    setCheckable(true);
    setChecked(option.selected);
    setProperty("tevraExclusive", true);
    setFont(ViewStyle::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reached with Tab; a click does not move the focus here.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

// Only the left edge and the width carry meaning; callers supply their own y and height. At width
// 284 the column runs from 28 to 276, 248 wide; a trailing text 40 wide takes 48 of that and
// leaves 200.
QRectF ControlPillRow::subtitleRect(int width) const {
    const double left = kPadX + kCheck + kGap;
    double right = width - kPadX;
    if (option_.trailing)
        right -= QFontMetricsF(trailingFont()).horizontalAdvance(*option_.trailing) + kTrailingGap;
    // A very long trailing text cannot push the width below 20, or make it negative.
    return QRectF(left, 0, std::max(20.0, right - left), 0);
}

// Padding, label line, then a gap of 1 and the caption lines. With a label line of 16 and two
// caption lines of 13, that is 10 + 16 + 1 + 26 = 53.
QSize ControlPillRow::sizeHint() const {
    const QFontMetrics fm(font());
    int height = fm.height();
    if (option_.subtitle && !option_.subtitle->isEmpty()) {
        const QFont caption = ViewStyle::caption();
        const QStringList lines = subtitleLines(*option_.subtitle, caption, subtitleRect(width_).width());
        height += 1 + int(lines.size()) * QFontMetrics(caption).height();
    }
    return QSize(width_, kPadY * 2 + height);
}

void ControlPillRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ControlPillRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ControlPillRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A row with keyboard focus is lit just like one under the pointer.
    MenuRowButtonStyle::paintBackground(&p, QRectF(rect()), palette().color(QPalette::Highlight), isDown(),
                                        hovering_ || hasFocus(), isEnabled());
    const QFontMetrics fm(font());
    const double top = kPadY;
    // Checkmark on the label's line.
    if (option_.selected) {
        // Drawn from option_.selected rather than isChecked(), because a click toggles a checkable
        // button. The side is 13.2, so centring it in the 14-wide slot puts it at x 8.4.
        const double side = 11 * 1.2;
        SymbolIcons::paint(&p,
                           QRectF(kPadX + (kCheck - side) / 2, top + (fm.height() - side) / 2, side, side),
                           QStringLiteral("checkmark"), TevraPalette::rust());
    }
    const QRectF text = subtitleRect(width());
    p.setFont(font());
    p.setPen(ViewStyle::primary(palette()));
    // The label uses the subtitle's column, so it too is elided before it reaches the trailing
    // text.
    p.drawText(QRectF(text.left(), top, text.width(), fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(option_.label, Qt::ElideRight, int(text.width())));
    if (option_.subtitle && !option_.subtitle->isEmpty()) {
        const QFont caption = ViewStyle::caption();
        const QFontMetrics cm(caption);
        p.setFont(caption);
        p.setPen(ViewStyle::secondary(palette()));
        // The same gap of 1 that sizeHint counts.
        double y = top + fm.height() + 1;
        for (const QString& line : subtitleLines(*option_.subtitle, caption, text.width())) {
            p.drawText(QRectF(text.left(), y, text.width(), cm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += cm.height();
        }
    }
    if (option_.trailing) {
        const QFont f = trailingFont();
        p.setFont(f);
        p.setPen(ViewStyle::secondary(palette()));
        // Right-aligned to the edge from which subtitleRect subtracts the trailing text's width.
        p.drawText(QRectF(0, top, width() - kPadX, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *option_.trailing);
    }
}

// The shared menu helper sees the key first; what it does not take gets the usual button handling.
void ControlPillRow::keyPressEvent(QKeyEvent* event) {
    if (!MenuRowButtonStyle::pickOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace tevra
