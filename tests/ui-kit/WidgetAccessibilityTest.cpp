// What a screen reader is told of the shared widgets' plain parts.
#include "DisclosureButton.h"
#include "PopupAccessibility.h"

#include <QAccessible>
#include <QFrame>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tevra;

// A line between parts is a separator, passed over; a frame around parts is a panel (Qt
// makes it a window's frame).
TEST(WidgetAccessibility, LinesBetweenPartsAreSeparators) {
    Accessibility::installWidgets();
    QWidget window;
    struct Case {
        const char* name;
        QFrame::Shape shape;
        bool marked;
        bool separator;
    };
    const Case cases[] = {
        {"a horizontal line", QFrame::HLine, false, true},
        {"a vertical line", QFrame::VLine, false, true},
        {"a frame drawn as a line by its own painting", QFrame::NoFrame, true, true},
        {"a card", QFrame::StyledPanel, false, false},
        {"a bare frame", QFrame::NoFrame, false, false},
    };
    for (const Case& c : cases) {
        auto* frame = new QFrame(&window);
        frame->setFrameShape(c.shape);
        if (c.marked)
            frame->setProperty("tevraSeparator", true);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(frame);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->role(), c.separator ? QAccessible::Separator : QAccessible::Pane) << c.name;
    }
}

// A plain widget made a window of its own is a window named by its title; one inside a
// window stays what Qt makes of it.
TEST(WidgetAccessibility, APlainWidgetOfItsOwnIsAWindow) {
    Accessibility::installWidgets();
    QWidget window(nullptr, Qt::Window);
    window.setWindowTitle(QStringLiteral("Settings"));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::Window);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Settings"));
    auto* inside = new QWidget(&window);
    QAccessibleInterface* part = QAccessible::queryAccessibleInterface(inside);
    ASSERT_TRUE(part);
    EXPECT_NE(part->role(), QAccessible::Window);
}

// A button's menu is named as its button, unless it has a title; a menu of no button (a
// context menu) stays as Qt has it.
TEST(WidgetAccessibility, AButtonsMenuIsNamedAsItsButton) {
    Accessibility::installWidgets();
    QWidget window;
    auto* options = new QToolButton(&window);
    options->setAccessibleName(QStringLiteral("Chat options"));
    auto* menu = new QMenu(options);
    options->setMenu(menu);
    auto* titled = new QToolButton(&window);
    titled->setAccessibleName(QStringLiteral("More"));
    auto* own = new QMenu(QStringLiteral("Folders"), titled);
    titled->setMenu(own);
    auto* context = new QMenu(&window);
    auto* help = new QMenu(QStringLiteral("&Help && notes"), &window);
    const auto name = [](QMenu* m) {
        return QAccessible::queryAccessibleInterface(m)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(menu), QStringLiteral("Chat options"));
    EXPECT_EQ(name(own), QStringLiteral("Folders"));
    EXPECT_EQ(name(context), QString());
    EXPECT_EQ(name(help), QStringLiteral("Help & notes")) << "said without its mnemonic";
}

// A disclosure is a toggle button, collapsed while closed and expanded while open, and a
// screen reader hears it change.
TEST(WidgetAccessibility, ADisclosureIsAToggleButtonThatExpands) {
    Accessibility::installWidgets();
    QWidget window;
    auto* disclosure = new DisclosureButton(QStringLiteral("Custom relay"), &window);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(disclosure);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_TRUE(read->state().checkable);
    EXPECT_TRUE(read->state().expandable);
    EXPECT_TRUE(read->state().collapsed);
    EXPECT_FALSE(read->state().expanded);
    read->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(disclosure->isChecked());
    EXPECT_TRUE(read->state().expanded);
    EXPECT_FALSE(read->state().collapsed);
    EXPECT_TRUE(read->state().checked);
}
