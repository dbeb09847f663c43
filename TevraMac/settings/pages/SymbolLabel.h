#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

class QLabel;

namespace tevra {

class PageSymbol;

// A label of a symbol and a text in one colour ("Granted" with a check mark). Screen readers
// hear the text, or the accessible name set on it.
class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text);
    // Absent: the palette's text colour.
    void setColour(const std::optional<QColor>& colour);
    QString text() const;
    QString symbol() const;
    std::optional<QColor> colour() const { return colour_; }
    QLabel* textLabel() const { return text_; }

private:
    PageSymbol* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    std::optional<QColor> colour_;
};

} // namespace tevra
