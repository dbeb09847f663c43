#pragma once

#include <QFont>
#include <QString>
#include <QTextDocument>

#include <optional>

namespace tevra {

// The height a text takes at a width, laid out in a document of its own (apart from the
// visible field), with the last answer kept; and the height of one line of a font.
class ComposerTextMeasure {
public:
    ComposerTextMeasure();

    double usedHeight(const QString& text, const QFont& font, double width);
    // The height of one line of the font in this layout.
    double lineHeight(const QFont& font);
    int layouts() const { return layouts_; }

private:
    struct Last {
        QString text;
        QFont font;
        double width = 0;
        double height = 0;
    };
    QTextDocument document_;
    std::optional<Last> last_;
    std::optional<QFont> lineFont_;
    double lineHeight_ = 0;
    int layouts_ = 0;
};

} // namespace tevra
