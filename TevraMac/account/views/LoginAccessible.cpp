/*
 * Gives screen readers their own description of some login widgets. Qt hands each widget's class
 * name to the factory, which wraps the ones it knows in a SingleElement with a fitting role and
 * leaves the rest to Qt's other handling.
 */
#include "LoginAccessible.h"

#include <QAccessibleWidget>
#include <QLabel>

namespace tevra {

namespace {

// One element of the given role whose children are not read out one by one.
class SingleElement : public QAccessibleWidget {
public:
    SingleElement(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    // childCount(), child() and indexOfChild() must agree: no children, no child at any index, and
    // no index for any widget. The real child widgets stay on screen but are not reached through
    // this element.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // A label without an accessible name is read by its visible text, which is how the
            // heading speaks; a name that was set wins.
            if (auto* label = qobject_cast<QLabel*>(widget()); label && widget()->accessibleName().isEmpty())
                return label->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    // The meta-object's class name includes the namespace, so renaming a class or moving it to
    // another namespace needs the same change here.
    if (className == QLatin1String("tevra::LoginHeading"))
        return new SingleElement(w, QAccessible::Heading);
    if (className == QLatin1String("tevra::LinkQRImage"))
        return new SingleElement(w, QAccessible::Graphic);
    if (className == QLatin1String("tevra::LoginLinkingBox"))
        return new SingleElement(w, QAccessible::StaticText);
    // Null tells Qt that this factory has nothing for the class, so it goes on looking elsewhere.
    return nullptr;
}

} // namespace

void LoginAccessible::install() {
    // The static's initialiser runs once however often install() is called, so the factory is
    // registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tevra
