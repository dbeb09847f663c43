#pragma once

// Layout faults a user would notice in a grabbed window: a widget sticking out of its
// parent (cut off), two widgets of one layout on top of each other, a label or button
// too small for its text.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace tevra::test {

inline QString describe(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        name += QStringLiteral(" \"") + l->text().left(40) + QLatin1Char('"');
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" \"") + b->text().left(40) + QLatin1Char('"');
    return name;
}

inline void layoutItems(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            out << w;
        else if (QLayout* inner = item->layout())
            layoutItems(inner, out);
    }
}

inline QStringList layoutFaults(QWidget* root) {
    QStringList faults;
    std::function<void(QWidget*)> walk = [&](QWidget* w) {
        const QRect inside(QPoint(0, 0), w->size());
        const bool scrolls = qobject_cast<QAbstractScrollArea*>(w->parentWidget()) != nullptr;
        for (QWidget* k : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!k->isVisibleTo(root) || k->isWindow())
                continue;
            // Scrolled content may reach past its viewport; the resize strip lies over its
            // neighbours on purpose.
            if (!scrolls && !k->testAttribute(Qt::WA_NoSystemBackground) && !inside.contains(k->geometry()))
                faults << describe(k) + QStringLiteral(" sticks out of ") + describe(w);
            if (auto* label = qobject_cast<QLabel*>(k);
                label && label->wordWrap() && !label->text().isEmpty()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    faults
                        << describe(label) +
                               QStringLiteral(" is cut: needs %1, has %2").arg(needed).arg(label->height());
                // More than a line beyond text that is not set at the top: a gap the reader
                // sees as a missing line.
                if (!(label->alignment() & Qt::AlignTop) &&
                    label->height() > needed + label->fontMetrics().lineSpacing())
                    faults << describe(label) + QStringLiteral(" leaves a gap: needs %1, has %2")
                                                    .arg(needed)
                                                    .arg(label->height());
            }
            if (auto* b = qobject_cast<QAbstractButton*>(k); b && !b->text().isEmpty()) {
                if (b->minimumSizeHint().width() > b->width() + 1)
                    faults << describe(b) + QStringLiteral(" is too narrow for its title");
            }
            walk(k);
        }
        if (QLayout* layout = w->layout()) {
            QList<QWidget*> items;
            layoutItems(layout, items);
            QList<QWidget*> shown;
            for (QWidget* i : items) {
                if (i->isVisibleTo(root) && i->parentWidget() == w)
                    shown << i;
            }
            for (int a = 0; a < shown.size(); ++a) {
                for (int b = a + 1; b < shown.size(); ++b) {
                    if (shown[a]->geometry().intersects(shown[b]->geometry()))
                        faults << describe(shown[a]) + QStringLiteral(" overlaps ") + describe(shown[b]);
                }
            }
        }
    };
    walk(root);
    return faults;
}

} // namespace tevra::test
