#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tevra {

// The small pieces the settings pages are made of: plain-text labels in the pages' fonts and
// colours, buttons with their accessible names, rows and dividers. Every text is plain text:
// host, agent and peer names never turn into markup or links.
class PageKit {
public:
    static QFont body();
    static QFont headline();
    static QFont caption();
    static QFont title3(QFont::Weight weight = QFont::Normal);
    // The system's fixed-width font at the body or caption size.
    static QFont monoBody();
    static QFont monoCaption();

    // A label of one line.
    static QLabel* label(const QString& text, const QFont& font = body(), QWidget* parent = nullptr);
    // A label that wraps onto as many lines as it needs.
    static QLabel* wrapping(const QString& text, const QFont& font = body(), QWidget* parent = nullptr);
    // The label's text in the secondary colour, or in `colour`.
    static QLabel* secondary(QLabel* label);
    static QLabel* coloured(QLabel* label, const QColor& colour);
    // The user can select and copy the label's text.
    static QLabel* selectable(QLabel* label);

    // A button titled exactly `title` ("&" stays a character) that screen readers speak as
    // `accessibleName` (the title when empty).
    static QPushButton* button(const QString& title, const QString& accessibleName = {},
                               QWidget* parent = nullptr);
    static void setButtonTitle(QPushButton* button, const QString& title);
    // A button whose action destroys something: its title in red, greyed while disabled.
    static QPushButton* destructive(QPushButton* button);

    static QHBoxLayout* row(int spacing = -1);
    static QVBoxLayout* column(int spacing);
    // A widget holding `layout`, for a card's or a page's item.
    static QWidget* holder(QBoxLayout* layout, QWidget* parent = nullptr);
    static QWidget* divider(QWidget* parent = nullptr);

private:
    PageKit() = delete;
};

} // namespace tevra
