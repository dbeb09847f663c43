/*
 * Supplies the fonts, colours, labels and text conversions the views share. Colours derive from
 * the palette passed in, apart from two fixed ones, and the weaker shades go through one fading
 * step. Label text goes through setText, which keeps the displayed string and the accessible name
 * in step by means of a property on the label.
 */
#include "ViewStyle.h"

#include "HostText.h"
#include "WrapLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>

namespace tevra {

QFont ViewStyle::font(double pixels, QFont::Weight weight) {
    QFont f = QApplication::font();
    // Rounds to the nearest pixel, 12.5 to 13, and never below 1, since Qt rejects a pixel size of
    // zero or less.
    f.setPixelSize(std::max(1, int(pixels + 0.5)));
    f.setWeight(weight);
    return f;
}

QColor ViewStyle::primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor ViewStyle::secondary(const QPalette& palette) {
    return faded(primary(palette), 0.55);
}

QColor ViewStyle::faded(QColor colour, double opacity) {
    // Scales the existing alpha instead of replacing it: a colour at 0.5 faded by 0.55 ends at
    // 0.275.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QColor ViewStyle::windowBackground(const QPalette& palette) {
    return palette.color(QPalette::Window);
}

QColor ViewStyle::textBackground(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor ViewStyle::separator(const QPalette& palette) {
    return faded(primary(palette), 0.12);
}

QColor ViewStyle::orange() {
    return QColor::fromRgb(255, 149, 0);
}

QColor ViewStyle::red() {
    return QColor::fromRgb(255, 59, 48);
}

QLabel* ViewStyle::label(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setOpenExternalLinks(false);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setFont(font);
    setText(l, text);
    return l;
}

QString ViewStyle::shown(const QString& text) {
    return HostText::shown(text);
}

void ViewStyle::setText(QLabel* label, const QString& text) {
    static const char* const kOwnName = "tevraHostTextName";
    const QString cut = HostText::shortened(text);
    const QString shown = HostText::shown(cut);
    label->setText(shown);
    // The property records that the current name was set here, so a later call may replace or
    // clear it.
    const bool ownName = label->property(kOwnName).toBool();
    if (shown != cut) {
        // A name the label was given by its maker stays; else it speaks the text, not the isolate.
        if (ownName || label->accessibleName().isEmpty()) {
            label->setAccessibleName(cut);
            label->setProperty(kOwnName, true);
        }
    } else if (ownName) {
        // The new text displays unchanged, so the old name is dropped; otherwise a screen reader
        // would go on speaking the previous text.
        label->setAccessibleName(QString());
        label->setProperty(kOwnName, false);
    }
}

QString ViewStyle::toolTip(const QString& text) {
    // Empty stays empty, because Qt shows no tip for an empty string, whereas converting it would
    // yield markup.
    if (text.isEmpty())
        return text;
    // Rich text that shows the characters as they are.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void ViewStyle::setToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(toolTip(text));
    // A description the widget was given by other means stays.
    static constexpr char kFromTip[] = "tevraDescriptionFromToolTip";
    const QString described = widget->accessibleDescription();
    // A description equal to the last tip came from here and follows the new tip; one that differs
    // was set elsewhere and is kept.
    if (described.isEmpty() || described == widget->property(kFromTip).toString()) {
        widget->setAccessibleDescription(text);
        widget->setProperty(kFromTip, text);
    }
}

QLabel* ViewStyle::wrapping(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new WrapLabel(text, parent);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setFont(font);
    return l;
}

QLayout* ViewStyle::centred(QWidget* widget, int maxWidth) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The widget has the only non-zero stretch, so it grows first; once at maxWidth, the rest is
    // split between the sides. A 900 pixel row with maxWidth 600 leaves 150 on each.
    row->addStretch(0);
    widget->setMaximumWidth(maxWidth);
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    row->addWidget(widget, 1);
    row->addStretch(0);
    return row;
}

QString ViewStyle::menuText(const QString& text) {
    QString out = text;
    // Menus read a single ampersand as a mnemonic marker, so "R&D" becomes "R&&D" to show as
    // typed.
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

} // namespace tevra
