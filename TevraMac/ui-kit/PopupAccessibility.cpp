#include "PopupAccessibility.h"

#include <QAbstractButton>
#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace tevra {

PopupOwnerAccessible::PopupOwnerAccessible(QWidget* owner, QAccessible::Role role, std::function<void()> open)
    : QAccessibleWidget(owner, role), open_(std::move(open)) {}

QList<QWidget*> PopupOwnerAccessible::openPopups(const QWidget* owner) {
    QList<QWidget*> out;
    if (!owner)
        return out;
    for (QObject* o : owner->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isWindow() && w->windowType() == Qt::Popup && w->isVisible())
            out << w;
    }
    // A tool button's menu may belong to someone else.
    if (const auto* tb = qobject_cast<const QToolButton*>(owner)) {
        QMenu* m = tb->menu();
        if (m && m->isVisible() && m->parentWidget() != owner)
            out << m;
    }
    return out;
}

void PopupOwnerAccessible::openLater() const {
    if (!open_)
        return;
    QPointer<QWidget> guard(widget());
    QTimer::singleShot(0, widget(), [guard, open = open_] {
        if (guard && guard->isEnabled() && guard->isVisible())
            open();
    });
}

QStringList PopupOwnerAccessible::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    if (open_ && widget()->isEnabled())
        names << QAccessibleActionInterface::showMenuAction();
    return names;
}

void PopupOwnerAccessible::doAction(const QString& actionName) {
    if (actionName == QAccessibleActionInterface::showMenuAction()) {
        if (openPopups(widget()).isEmpty())
            openLater();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QAccessible::State PopupOwnerAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    if (open_) {
        s.hasPopup = true;
        const bool open = !openPopups(widget()).isEmpty();
        s.expandable = true;
        s.expanded = open;
        s.collapsed = !open;
    }
    return s;
}

int PopupOwnerAccessible::childCount() const {
    return QAccessibleWidget::childCount() + int(openPopups(widget()).size());
}

QAccessibleInterface* PopupOwnerAccessible::child(int index) const {
    const int own = QAccessibleWidget::childCount();
    if (index < own)
        return QAccessibleWidget::child(index);
    const QList<QWidget*> popups = openPopups(widget());
    if (index - own < popups.size())
        return QAccessible::queryAccessibleInterface(popups.at(index - own));
    return nullptr;
}

int PopupOwnerAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const int own = QAccessibleWidget::indexOfChild(child);
    if (own >= 0 || !child)
        return own;
    const QList<QWidget*> popups = openPopups(widget());
    const int at = int(popups.indexOf(qobject_cast<QWidget*>(child->object())));
    return at < 0 ? -1 : QAccessibleWidget::childCount() + at;
}

namespace {

QString stripped(QString text) {
    // "&New" reads "New"; "&&" is a literal ampersand.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
        }
        out += text.at(i);
    }
    return out;
}

std::function<void()> opener(QAbstractButton* button) {
    // A tool button's own menu opens through showMenu (it runs the menu's loop); any other
    // button opens what it opens by being clicked.
    QPointer<QAbstractButton> guard(button);
    return [guard] {
        if (!guard)
            return;
        auto* tb = qobject_cast<QToolButton*>(guard.data());
        if (tb && tb->menu())
            tb->showMenu();
        else
            guard->click();
    };
}

} // namespace

ButtonAccessible::ButtonAccessible(QAbstractButton* button)
    : PopupOwnerAccessible(button, QAccessible::Button, opener(button)) {}

QAbstractButton* ButtonAccessible::button() const {
    return static_cast<QAbstractButton*>(widget());
}

bool ButtonAccessible::hasPopup() const {
    auto* tb = qobject_cast<QToolButton*>(button());
    return (tb && tb->menu()) || button()->property("tevraOpensPopup").toBool() ||
           !openPopups(button()).isEmpty();
}

bool ButtonAccessible::isPageTab() const {
    return button()->isCheckable() && button()->property("tevraPageTab").toBool();
}

bool ButtonAccessible::isDisclosure() const {
    return button()->isCheckable() && button()->property("tevraDisclosure").toBool();
}

QAccessible::Role ButtonAccessible::role() const {
    if (hasPopup())
        return QAccessible::ButtonMenu;
    if (isPageTab())
        return QAccessible::PageTab;
    if (isDisclosure())
        return QAccessible::Button; // checkable: a toggle button
    if (button()->isCheckable())
        return button()->autoExclusive() || button()->property("tevraExclusive").toBool()
                   ? QAccessible::RadioButton
                   : QAccessible::CheckBox;
    return QAccessible::Button;
}

QString ButtonAccessible::text(QAccessible::Text t) const {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty())
        s = stripped(button()->text());
    if (t == QAccessible::Accelerator && s.isEmpty())
        s = button()->shortcut().toString(QKeySequence::NativeText);
    return s;
}

QAccessible::State ButtonAccessible::state() const {
    // Not the owner's: a plain button has no pop-up.
    QAccessible::State s = QAccessibleWidget::state();
    QAbstractButton* b = button();
    if (b->isDown())
        s.pressed = true;
    if (isPageTab()) {
        s.selectable = true;
        s.selected = b->isChecked();
    } else if (isDisclosure()) {
        s.checkable = true;
        s.checked = b->isChecked();
        s.expandable = true;
        s.expanded = b->isChecked();
        s.collapsed = !b->isChecked();
    } else if (b->isCheckable()) {
        s.checkable = true;
        s.checked = b->isChecked();
    }
    if (hasPopup()) {
        const bool open = !openPopups(b).isEmpty();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = open;
        s.collapsed = !open;
    }
    return s;
}

QStringList ButtonAccessible::actionNames() const {
    if (!widget()->isEnabled())
        return {};
    QStringList names{QAccessibleActionInterface::pressAction()};
    if (button()->isCheckable() && !hasPopup() && !isPageTab())
        names << QAccessibleActionInterface::toggleAction();
    if (hasPopup())
        names << QAccessibleActionInterface::showMenuAction();
    return names;
}

void ButtonAccessible::doAction(const QString& actionName) {
    QAbstractButton* b = button();
    if (!b->isEnabled())
        return;
    const bool press = actionName == QAccessibleActionInterface::pressAction();
    if (actionName == QAccessibleActionInterface::showMenuAction() || (press && hasPopup())) {
        // Later, never inside this call: an instant pop-up's click runs the menu's loop.
        if (openPopups(b).isEmpty())
            openLater();
        return;
    }
    if (press || actionName == QAccessibleActionInterface::toggleAction())
        b->click();
}

QStringList ButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == QAccessibleActionInterface::pressAction() && !button()->shortcut().isEmpty())
        return {button()->shortcut().toString(QKeySequence::NativeText)};
    return {};
}

namespace Accessibility {

namespace {

// An item pressed through its accessible action triggers without closing its menu (a click
// closes it first): every menu closes with its parents once one of its items went.
void closeOnTrigger(QMenu* menu) {
    if (menu->property("tevraClosesOnTrigger").toBool())
        return;
    menu->setProperty("tevraClosesOnTrigger", true);
    QObject::connect(menu, &QMenu::triggered, menu, [menu] {
        for (QWidget* w = menu; auto* m = qobject_cast<QMenu*>(w); w = m->parentWidget()) {
            if (m->isVisible())
                m->hide();
        }
    });
}

// "&Help" as it is said, "Help"; "&&" is an ampersand.
QString withoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && ++i >= text.size())
            break;
        out += text[i];
    }
    return out;
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("QMenu")) {
        // Qt's own interface stays; the menu only learns to close, and is named by its
        // title or, a button's menu without one, as its button is, so a screen reader says
        // which menu opened ("Chat options, menu").
        if (auto* menu = qobject_cast<QMenu*>(object)) {
            closeOnTrigger(menu);
            auto* button = qobject_cast<QToolButton*>(menu->parentWidget());
            QString name = withoutMnemonic(menu->title());
            if (name.isEmpty() && button && button->menu() == menu)
                name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            if (menu->accessibleName().isEmpty() && !name.isEmpty())
                menu->setAccessibleName(name);
        }
        return nullptr;
    }
    if (className == QLatin1String("QWidget")) {
        // A plain widget made a window of its own with a title (the settings window) is a
        // window to a screen reader, named by its title, as the main window is.
        auto* widget = static_cast<QWidget*>(object);
        if (widget->windowType() == Qt::Window && !widget->windowTitle().isEmpty())
            return new QAccessibleWidget(widget, QAccessible::Window);
        return nullptr;
    }
    if (className == QLatin1String("QFrame")) {
        // A line between parts is a separator to a screen reader, which passes over it,
        // not an empty frame to stop at.
        auto* frame = qobject_cast<QFrame*>(object);
        if (!frame)
            return nullptr;
        if (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine ||
            frame->property("tevraSeparator").toBool())
            return new QAccessibleWidget(frame, QAccessible::Separator);
        // Any other frame holds parts (a card): a panel, not a window's frame.
        return new QAccessibleWidget(frame, QAccessible::Pane);
    }
    // Qt's own interfaces stay for the buttons it knows (push buttons, check boxes, radio
    // buttons); this takes tool buttons and our own QAbstractButton subclasses.
    if (className != QLatin1String("QToolButton") && className != QLatin1String("QAbstractButton"))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new ButtonAccessible(button) : nullptr;
}
} // namespace

void installWidgets() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace Accessibility

} // namespace tevra
