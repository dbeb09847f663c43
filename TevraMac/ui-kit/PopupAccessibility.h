#pragma once

#include <QAccessibleWidget>
#include <QList>

#include <functional>

class QAbstractButton;

namespace tevra {

// A widget that opens pop-ups (menus, popovers) of its own. Qt leaves pop-up windows out of
// the application's accessible tree, so a screen reader walking the tree (and tevra-input)
// would never find their items; the owner lists the pop-ups it has open as its last
// children, which is also where Qt already points their parent.
class PopupOwnerAccessible : public QAccessibleWidget {
public:
    // `open` shows the owner's pop-up; without one the owner offers no "ShowMenu" action.
    PopupOwnerAccessible(QWidget* owner, QAccessible::Role role, std::function<void()> open = {});

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QAccessible::State state() const override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // The visible pop-up windows `owner` is the parent of.
    static QList<QWidget*> openPopups(const QWidget* owner);

protected:
    // Runs after the current event: a menu's exec() would otherwise hold the bus call.
    void openLater() const;

private:
    std::function<void()> open_;
};

// Buttons with no accessible interface of Qt's own (our own QAbstractButton subclasses)
// and every QToolButton: Qt's answers "ShowMenu" on an instant pop-up button with nothing,
// and its "Press" opens the menu inside the bus call. A checkable one with the property
// "tevraExclusive" is one of several options, a radio button; with "tevraPageTab", a page
// tab that is selected while checked (see makePageTab).
class ButtonAccessible : public PopupOwnerAccessible {
public:
    explicit ButtonAccessible(QAbstractButton* button);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QAbstractButton* button() const;
    bool hasPopup() const;
    bool isPageTab() const;
    // A button that shows or hides a part below it ("tevraDisclosure"): a toggle button
    // that is expanded while open.
    bool isDisclosure() const;
};

namespace Accessibility {
// Installs the interfaces above for every button made from now on, makes the lines between
// parts separators (an HLine or VLine frame, or one with the property "tevraSeparator"),
// makes a plain widget shown as a window of its own a window, and lets a menu whose item
// was pressed over the bus close as a clicked one does: after the QApplication is made
// (the factory installed last is asked first), once per process.
void installWidgets();
} // namespace Accessibility

} // namespace tevra
