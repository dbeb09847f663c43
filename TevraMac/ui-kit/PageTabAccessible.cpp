#include "PageTabAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QSet>

namespace tevra {

namespace {

class PageTabInterface : public QAccessibleWidget {
public:
    explicit PageTabInterface(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::PageTab) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = button()->text();
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }
};

QSet<QString>& pageTabClasses() {
    static QSet<QString> names;
    return names;
}

QAccessibleInterface* pageTabFactory(const QString& className, QObject* object) {
    if (object && object->isWidgetType() && pageTabClasses().contains(className))
        if (auto* b = qobject_cast<QAbstractButton*>(object))
            return new PageTabInterface(b);
    return nullptr;
}

} // namespace

void makePageTab(QAbstractButton* button) {
    static const bool installed = [] {
        QAccessible::installFactory(pageTabFactory);
        return true;
    }();
    Q_UNUSED(installed);
    pageTabClasses().insert(QString::fromLatin1(button->metaObject()->className()));
    // Qt tells a screen reader the checked state changed; what it should hear is the selection
    // (the bridge reports a Selection event as the item's selected state).
    QObject::connect(button, &QAbstractButton::toggled, button, [button] {
        QAccessibleEvent event(button, QAccessible::Selection);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace tevra
