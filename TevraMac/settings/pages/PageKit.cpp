/*
 * Builds the fonts, labels, buttons, rows and dividers of the settings pages, with most of the
 * look taken from ViewStyle. The label helpers change the label they are given and return the same
 * pointer, so calls nest: selectable(wrapping(...)) is still one label. No state is kept between
 * calls.
 */
#include "PageKit.h"

#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tevra {

QFont PageKit::body() {
    return ViewStyle::body();
}

QFont PageKit::headline() {
    return ViewStyle::headline();
}

QFont PageKit::caption() {
    return ViewStyle::font(11);
}

QFont PageKit::title3(QFont::Weight weight) {
    return ViewStyle::font(15, weight);
}

QFont PageKit::monoBody() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(12);
    return f;
}

QFont PageKit::monoCaption() {
    QFont f = monoBody();
    f.setPixelSize(11);
    return f;
}

QLabel* PageKit::label(const QString& text, const QFont& font, QWidget* parent) {
    return ViewStyle::label(text, font, parent);
}

QLabel* PageKit::wrapping(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* l = ViewStyle::wrapping(text, font, parent);
    // Set after ViewStyle has built the label, so these two settings win over whatever it chose.
    l->setTextFormat(Qt::PlainText);
    l->setOpenExternalLinks(false);
    return l;
}

QLabel* PageKit::secondary(QLabel* label) {
    return coloured(label, ViewStyle::secondary(label->palette()));
}

QLabel* PageKit::coloured(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    // Without a colour group, setColor writes active, inactive and disabled alike, so the label
    // keeps this colour even when disabled.
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
    return label;
}

QLabel* PageKit::selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QPushButton* PageKit::button(const QString& title, const QString& accessibleName, QWidget* parent) {
    auto* b = new QPushButton(parent);
    setButtonTitle(b, title);
    b->setAccessibleName(accessibleName.isEmpty() ? title : accessibleName);
    // In a dialog, an auto-default button could take the Enter key pressed in a field.
    b->setAutoDefault(false);
    return b;
}

void PageKit::setButtonTitle(QPushButton* button, const QString& title) {
    button->setText(ViewStyle::menuText(title));
}

QPushButton* PageKit::destructive(QPushButton* button) {
    QPalette p = button->palette();
    const QColor red = QColor::fromRgb(215, 0, 21);
    // The disabled group is left alone, which is what greys the title of a disabled button.
    p.setColor(QPalette::Active, QPalette::ButtonText, red);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    button->setPalette(p);
    return button;
}

QHBoxLayout* PageKit::row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    // A negative spacing is not passed on, so the layout keeps its default; 0 is a real value and
    // packs the items together.
    if (spacing >= 0)
        r->setSpacing(spacing);
    return r;
}

QVBoxLayout* PageKit::column(int spacing) {
    auto* c = new QVBoxLayout;
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QWidget* PageKit::holder(QBoxLayout* layout, QWidget* parent) {
    auto* w = new QWidget(parent);
    // The widget takes over the layout and becomes the parent of the widgets in it, so hiding the
    // holder hides them all.
    w->setLayout(layout);
    return w;
}

QWidget* PageKit::divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette p = line->palette();
    // A plain HLine is drawn in the WindowText colour.
    p.setColor(QPalette::WindowText, ViewStyle::separator(p));
    line->setPalette(p);
    return line;
}

} // namespace tevra
