/*
 * Hides widgets from screen readers in two steps. hide() sets a dynamic property on the widget,
 * and an accessibility factory later looks for that property when Qt asks for the widget's
 * interface. Marked widgets get an interface that is invisible, nameless and childless.
 */
#include "HiddenFromAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tevra {

namespace {

const char* const kProperty = "tevraAccessibleHidden";

// Present in the tree (a parent may count it) but neither showing nor visible.
class HiddenWidget : public QAccessibleWidget {
public:
    explicit HiddenWidget(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kProperty).toBool())
        return new HiddenWidget(w);
    // Null means not ours: Qt then goes on to its other factories.
    return nullptr;
}

} // namespace

void HiddenFromAccessibility::hide(QWidget* widget) {
    // The static initialiser runs once, so hiding many widgets installs one factory.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kProperty, true);
}

} // namespace tevra
