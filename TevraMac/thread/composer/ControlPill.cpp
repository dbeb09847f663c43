/*
 * Draws a capsule button with a symbol, a label and a chevron, and opens a menu of options for it.
 * A click, or Up or Down while the menu is closed, leads to `pressed`, which calls `onOpen_` and
 * then hides the open menu or has `openMenu` build a new one from the current options and footer.
 * A chosen row comes back through `picked` to `onPick_`. `mouseOpening_` is set on a mouse press
 * and used up by the next opening, to decide whether a row takes the keyboard focus.
 */
#include "ControlPill.h"

#include "ControlPillMenu.h"
#include "ControlPillRow.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace tevra {

namespace {
// `sizeHint` and `paintEvent` both add up these widths, so a change to the sum in one needs the
// same change in the other.
constexpr int kPadX = 10;
constexpr int kPadY = 4;
constexpr int kGap = 4;
constexpr double kSymbolPoint = 10;
constexpr double kChevronPoint = 8;
} // namespace

ControlPill::Colours ControlPill::colours(bool dark, bool isDefault, const QPalette& palette) {
    const QColor accent = dark ? TevraPalette::warmEmber() : TevraPalette::inkBlue();
    Colours c;
    c.text = isDefault ? ViewStyle::primary(palette)
                       : (dark ? TevraPalette::deepInk() : TevraPalette::warmPaper());
    c.fill = isDefault ? ViewStyle::textBackground(palette) : accent;
    c.outline = isDefault ? ViewStyle::separator(palette) : accent;
    c.chevronOpacity = isDefault ? 0.55 : 0.9;
    return c;
}

ControlPill::ControlPill(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &ControlPill::pressed);
}

ControlPill::~ControlPill() {
    // The menu's pick callback holds this pill, so the menu must not outlive it.
    if (menu_)
        delete menu_.data();
}

bool ControlPill::isDark() const {
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

ControlPillMenu* ControlPill::menu() const {
    return static_cast<ControlPillMenu*>(menu_.data());
}

bool ControlPill::isOpen() const {
    return menu_ && menu_->isVisible();
}

QFont ControlPill::labelFont() const {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

void ControlPill::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void ControlPill::setTitle(const QString& title) {
    title_ = title;
    refresh();
}

void ControlPill::setLabel(const QString& label) {
    label_ = label;
    refresh();
}

void ControlPill::setDefault(bool isDefault) {
    isDefault_ = isDefault;
    update();
}

void ControlPill::setIdentifier(const QString& identifier) {
    identifier_ = identifier;
    setObjectName(identifier);
}

void ControlPill::setOptions(const QList<Option>& options) {
    // Equal options leave an open menu as it is, with its focused row.
    if (options_ == options)
        return;
    options_ = options;
    // An open menu follows new rows at once.
    if (isOpen())
        openMenu();
}

void ControlPill::setFooter(const std::optional<QString>& footer) {
    if (footer_ == footer)
        return;
    footer_ = footer;
    if (isOpen())
        openMenu();
}

void ControlPill::refresh() {
    setAccessibleName(title_);
    setAccessibleDescription(label_);
    ViewStyle::setToolTip(this, title_ + QStringLiteral(": ") + label_);
    // The label's width is part of `sizeHint`, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ControlPill::pressed() {
    // Called before the menu is built, so options it sets are in the menu that opens. It also runs
    // on the press that closes the menu.
    if (onOpen_)
        onOpen_();
    if (isOpen()) {
        menu_->hide();
        return;
    }
    openMenu();
}

void ControlPill::openMenu() {
    // Opened again with new options, the keyboard stays in the menu if it was there.
    bool keyboard = !std::exchange(mouseOpening_, false);
    if (menu_) {
        // Looked up before `hide`, which takes the focus out of the old menu.
        if (menu_->isVisible())
            keyboard = menu_->isAncestorOf(QApplication::focusWidget());
        menu_->hide();
        // Deletion waits for a later turn, so a call that came from the old menu can still return
        // into it.
        menu_->deleteLater();
    }
    auto* menu = new ControlPillMenu(
        title_, options_, footer_, identifier_, [this](const Option& option) { picked(option); }, this);
    menu_ = menu;
    menu->showAbove(this);
    if (keyboard && !menu->rows().isEmpty()) {
        // The first checked row takes the focus, or the first row when none is checked.
        ControlPillRow* to = menu->rows().first();
        for (ControlPillRow* row : menu->rows())
            if (row->isChecked()) {
                to = row;
                break;
            }
        to->setFocus(Qt::TabFocusReason);
    }
}

void ControlPill::mousePressEvent(QMouseEvent* event) {
    // Set ahead of the click, which comes with the release. A press that is to close the menu
    // leaves it false.
    mouseOpening_ = !isOpen();
    QAbstractButton::mousePressEvent(event);
}

void ControlPill::keyPressEvent(QKeyEvent* event) {
    // Clears a flag left by a mouse press that was released off the pill and opened nothing.
    mouseOpening_ = false;
    // Down opens the menu too, as on any menu button.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
        event->modifiers() == Qt::NoModifier) {
        if (!isOpen())
            pressed();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ControlPill::picked(const Option& option) {
    // The menu closes on any pick, but choosing the option already selected reports nothing.
    if (menu_)
        menu_->hide();
    if (!option.selected && onPick_)
        onPick_(option.id);
}

QSize ControlPill::sizeHint() const {
    const QFontMetrics fm(labelFont());
    const int symbol = int(std::ceil(SymbolIcons::sideForPointSize(kSymbolPoint)));
    const int chevron = int(std::ceil(SymbolIcons::sideForPointSize(kChevronPoint)));
    // With a symbol of 12, a label of 40 and a chevron of 10, the width is 20 + 12 + 4 + 40 + 4 +
    // 10 = 90.
    const int width = kPadX * 2 + symbol + kGap + fm.horizontalAdvance(label_) + kGap + chevron;
    const int height = kPadY * 2 + std::max(fm.height(), symbol);
    return QSize(width, height);
}

void ControlPill::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ControlPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Colours c = colours(isDark(), isDefault_, palette());
    // A 1-pixel pen centred half a pixel in covers whole pixels, so the outline is not cut off at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(capsule, c.fill);
    p.setPen(QPen(c.outline, 1));
    p.drawPath(capsule);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawPath(capsule);
    }

    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const double symbol = SymbolIcons::sideForPointSize(kSymbolPoint);
    const double chevron = SymbolIcons::sideForPointSize(kChevronPoint);
    double x = kPadX;
    const double mid = height() / 2.0;
    SymbolIcons::paint(&p, QRectF(x, mid - symbol / 2, symbol, symbol), symbol_, c.text);
    x += symbol + kGap;
    p.setFont(font);
    p.setPen(c.text);
    const double labelWidth = fm.horizontalAdvance(label_);
    p.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               label_);
    x += labelWidth + kGap;
    // Opacity holds for everything drawn after it, so the chevron comes last.
    p.setOpacity(c.chevronOpacity);
    SymbolIcons::paint(&p, QRectF(x, mid - chevron / 2, chevron, chevron), QStringLiteral("chevron.down"),
                       c.text);
}

} // namespace tevra
