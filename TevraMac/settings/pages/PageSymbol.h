#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace tevra {

// One symbol of the settings pages, drawn in one colour in a square of `side` pixels. The
// application's table (SymbolIcons) draws the names it knows; the few the pages add
// ("checkmark.circle.fill", "lock.circle", "clock", "iphone", ...) are drawn here. Hidden
// from screen readers: the text beside it says what it means.
class PageSymbol : public QWidget {
    Q_OBJECT

public:
    PageSymbol(const QString& name, double side, QWidget* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    // Absent: the text colour of the palette.
    void setColour(const std::optional<QColor>& colour);
    QColor colour() const;
    QSize sizeHint() const override;

    static void paint(QPainter* painter, const QRectF& rect, const QString& name, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double side_;
    std::optional<QColor> colour_;
};

} // namespace tevra
