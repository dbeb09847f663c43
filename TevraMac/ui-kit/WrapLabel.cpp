#include "WrapLabel.h"

#include "ViewStyle.h"

#include <QResizeEvent>

namespace tevra {

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    ViewStyle::setText(this, text);
}

QSize WrapLabel::sizeHint() const {
    const QSize natural = QLabel::sizeHint();
    const int w = width() > 1 ? width() : natural.width();
    return QSize(natural.width(), heightForWidth(w));
}

QSize WrapLabel::minimumSizeHint() const {
    const int w = width() > 1 ? width() : QLabel::sizeHint().width();
    return QSize(fontMetrics().averageCharWidth() * 4, heightForWidth(w));
}

void WrapLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Another width means another number of lines: the layout asks again.
    if (event->size().width() != lastWidth_) {
        lastWidth_ = event->size().width();
        updateGeometry();
    }
}

} // namespace tevra
