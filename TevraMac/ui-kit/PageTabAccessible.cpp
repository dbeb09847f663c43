#include "PageTabAccessible.h"

#include "PopupAccessibility.h"

#include <QAbstractButton>

namespace tevra {

void makePageTab(QAbstractButton* button) {
    Accessibility::installWidgets();
    button->setProperty("tevraPageTab", true);
    // Qt tells a screen reader the checked state changed; what it should hear is the selection
    // (the bridge reports a Selection event as the item's selected state).
    QObject::connect(button, &QAbstractButton::toggled, button, [button] {
        QAccessibleEvent event(button, QAccessible::Selection);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace tevra
