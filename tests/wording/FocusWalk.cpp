#include "FocusWalk.h"

#include <QAccessible>
#include <QRect>
#include <QWidget>

namespace tevra::test {

namespace {

// What Tab stops at: focusNextPrevChild skips the hidden, the disabled, the ones without
// Tab focus and those of other windows.
QList<QWidget*> stopsOf(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        out << w;
        if (out.size() > 2000)
            break;
    }
    return out;
}

QRect frameIn(QWidget* window, QWidget* w) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

QString nameOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

QString describe(QWidget* window, QWidget* w) {
    const QRect r = frameIn(window, w);
    const QString id =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return QStringLiteral("%1 '%2' at %3,%4").arg(id, nameOf(w)).arg(r.x()).arg(r.y());
}

} // namespace

QStringList tabStops(QWidget* window) {
    QStringList out;
    for (QWidget* w : stopsOf(window))
        out << describe(window, w);
    return out;
}

QStringList focusFaults(QWidget* window) {
    QStringList faults;
    const QList<QWidget*> stops = stopsOf(window);
    for (QWidget* w : stops)
        if (nameOf(w).isEmpty())
            faults << QStringLiteral("no accessible name: ") + describe(window, w);
    // Reading order is judged between the parts of the window the two stops sit in: the
    // children of their closest common container (rail, list and detail side by side; a
    // page's cards one under another). The next stop is in a part further down, or in
    // one beside it to the right. A few pixels of slack: rows are rarely aligned to the pixel.
    constexpr int slack = 4;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget* a = stops[i - 1];
        QWidget* b = stops[i];
        if (a->isAncestorOf(b))
            continue;
        QWidget* ca = a;
        QWidget* cb = b;
        while (ca->parentWidget() && !ca->parentWidget()->isAncestorOf(b))
            ca = ca->parentWidget();
        while (cb->parentWidget() != ca->parentWidget())
            cb = cb->parentWidget();
        const QRect ra = frameIn(window, ca);
        const QRect rb = frameIn(window, cb);
        const bool below = rb.top() >= ra.bottom() - slack;
        const bool besideRight =
            rb.left() >= ra.right() - slack && rb.top() < ra.bottom() && ra.top() < rb.bottom();
        if (!below && !besideRight)
            faults << QStringLiteral("Tab goes back from ") + describe(window, a) + QStringLiteral(" to ") +
                          describe(window, b);
    }
    return faults;
}

} // namespace tevra::test
