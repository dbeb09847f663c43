#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QLayout;
class QWidget;

namespace tevra {

// Fonts and colours of the chats window. Sizes are in device-independent pixels, as the
// window's layout is, so text keeps its place beside the symbols on every desktop.
class ViewStyle {
public:
    static QFont font(double pixels, QFont::Weight weight = QFont::Normal);
    static QFont body() { return font(13); }
    static QFont caption() { return font(10); }
    static QFont caption2() { return font(10); }
    static QFont headline() { return font(13, QFont::DemiBold); }
    static QFont title3() { return font(15); }
    static QFont title2() { return font(17); }
    static QFont largeTitle() { return font(26); }

    // The text colour of the palette, and the same at the opacity of secondary text.
    static QColor primary(const QPalette& palette = {});
    static QColor secondary(const QPalette& palette = {});
    // `colour` at `opacity` times its own alpha.
    static QColor faded(QColor colour, double opacity);
    static QColor windowBackground(const QPalette& palette = {});
    static QColor textBackground(const QPalette& palette = {});
    static QColor separator(const QPalette& palette = {});
    static QColor orange();
    static QColor red();

    // Labels, tooltips and menu titles that show text exactly as given: host, agent and
    // peer text never turns into markup, links or keyboard mnemonics.
    static QLabel* label(const QString& text, const QFont& font, QWidget* parent = nullptr);
    // The same, wrapping onto as many lines as it needs.
    static QLabel* wrapping(const QString& text, const QFont& font, QWidget* parent = nullptr);
    // Gives a plain-text label host text: where the text holds directional controls the label
    // shows it isolated with the controls dropped (HostText::shown), so they cannot reorder what
    // it draws, and speaks the text itself; other text is set exactly as given. A text too
    // long to read in a label is shown and spoken cut short (HostText::shortened).
    static void setText(QLabel* label, const QString& text);
    // The same for what is not a label (a window's title): the text or its isolate.
    static QString shown(const QString& text);
    static QString toolTip(const QString& text);
    // Gives a widget the tool tip `text`, shown exactly as written, and the same words as
    // its accessible description (screen readers read the tool tip there, markup and all).
    static void setToolTip(QWidget* widget, const QString& text);
    static QString menuText(const QString& text);
    // A row that centres `widget` at most `maxWidth` wide and lets it take that width, so
    // a wrapping label gets the height its lines need.
    static QLayout* centred(QWidget* widget, int maxWidth);

private:
    ViewStyle() = delete;
};

} // namespace tevra
