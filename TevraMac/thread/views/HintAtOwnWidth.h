#pragma once

#include <QLayout>
#include <QSize>
#include <QWidget>

#include <optional>

namespace tevra {

// A widget's size hint as tall as its layout is at the width the widget has. A layout's own
// hint is its height at its narrowest natural width, which lays every paragraph in it out
// again at that width (and a streamed answer's paragraphs on every chunk). None when the
// layout's height does not follow its width.
inline std::optional<QSize> hintAtOwnWidth(const QWidget& widget) {
    QLayout* l = widget.layout();
    if (!l || !l->hasHeightForWidth())
        return std::nullopt;
    QSize hint = l->sizeHint();
    // Before its first placing a widget's width is a default, not a width it will have.
    hint.setHeight(
        l->totalHeightForWidth(widget.testAttribute(Qt::WA_Resized) ? widget.width() : hint.width()));
    return hint;
}

} // namespace tevra
