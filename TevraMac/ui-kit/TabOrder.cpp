/*
 * Collects the Tab stops under a root by walking its layouts depth first, then relinks them in
 * that order. The block keeps its place in the window's focus chain.
 */
#include "TabOrder.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace tevra {

namespace {

void collect(QLayout* layout, QList<QWidget*>& out);

void collectWidget(QWidget* w, QList<QWidget*>& out, bool root = false) {
    // A child window has its own focus chain; the root is exempt because it may itself be a
    // window.
    if (!root && w->isWindow())
        return;
    if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
        out << w;
    // A scroll area's content sits outside any layout, so it is entered through widget().
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (scroll->widget())
            collectWidget(scroll->widget(), out);
    } else if (w->layout()) {
        collect(w->layout(), out);
    } else {
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            collectWidget(child, out);
    }
}

void collect(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            collectWidget(w, out);
        else if (QLayout* inner = item->layout())
            collect(inner, out);
    }
}

} // namespace

void TabOrder::followLayout(QWidget* root) {
    QList<QWidget*> stops;
    collectWidget(root, stops, true);
    if (stops.size() < 2)
        return;
    // The place of the block: after the Tab stop before its first member in the chain
    // (setTabOrder ignores widgets that take no focus).
    QWidget* window = root->window();
    QWidget* last = nullptr;
    // With chain X, C, B and layout order B, C, the walk meets C first and keeps X as anchor; the
    // loop below then links X, B, C.
    for (QWidget *w = window->nextInFocusChain(), *stop = nullptr; w && w != window;
         w = w->nextInFocusChain()) {
        if (stops.contains(w)) {
            last = stop;
            break;
        }
        if (w->focusPolicy() & Qt::TabFocus)
            stop = w;
    }
    for (QWidget* w : std::as_const(stops)) {
        // With no stop before the block, the first member stays where it is and anchors the rest.
        if (last)
            QWidget::setTabOrder(last, w);
        last = w;
    }
}

} // namespace tevra
