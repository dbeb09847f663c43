// Shift+F10 opens the focused widget's context menu as the Menu key does, and leaves every
// other key, and a Shift+F10 no widget takes, as they were.
#include "KeyboardContextMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

using namespace tevra;

namespace {

// Counts the menus it is offered and the keys that reach it; takes a menu only when told.
class Probe : public QWidget {
public:
    explicit Probe(bool takesMenu, QWidget* parent = nullptr) : QWidget(parent), takesMenu_(takesMenu) {
        setFocusPolicy(Qt::StrongFocus);
    }
    int menus = 0;
    int keys = 0;
    std::optional<QPoint> menuAt;
    std::optional<QContextMenuEvent::Reason> reason;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        ++menus;
        menuAt = event->pos();
        reason = event->reason();
        if (takesMenu_)
            event->accept();
        else
            event->ignore();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Not the modifiers QTest presses around a key.
        if (event->key() != Qt::Key_Shift && event->key() != Qt::Key_Control)
            ++keys;
        QWidget::keyPressEvent(event);
    }

private:
    bool takesMenu_;
};

struct Window {
    explicit Window(bool parentTakes, bool childTakes) : parent(parentTakes) {
        auto* layout = new QVBoxLayout(&parent);
        child = new Probe(childTakes, &parent);
        child->setMinimumSize(120, 40);
        layout->addWidget(child);
        parent.show();
        parent.activateWindow();
        child->setFocus();
        QApplication::processEvents();
    }
    Probe parent;
    Probe* child = nullptr;
};

TEST(KeyboardContextMenuTest, ShiftF10OffersTheMenuToTheFocusedWidgetAndOnlyThatKey) {
    const KeyboardContextMenu filter;
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool childTakes, parentTakes;
        int childMenus, parentMenus;
        int childKeys; // the press reaches the widget: nothing took the menu, or not the key
    };
    const Case cases[] = {
        {"the focused widget takes it", Qt::Key_F10, Qt::ShiftModifier, true, false, 1, 0, 0},
        {"its parent takes what it leaves", Qt::Key_F10, Qt::ShiftModifier, false, true, 1, 1, 0},
        {"no one takes it: the key goes on", Qt::Key_F10, Qt::ShiftModifier, false, false, 1, 1, 1},
        {"F10 alone", Qt::Key_F10, Qt::NoModifier, true, true, 0, 0, 1},
        {"Ctrl+Shift+F10", Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier, true, true, 0, 0, 1},
        {"Shift+F9", Qt::Key_F9, Qt::ShiftModifier, true, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window(c.parentTakes, c.childTakes);
        QTest::keyClick(window.child, c.key, c.modifiers);
        EXPECT_EQ(window.child->menus, c.childMenus);
        EXPECT_EQ(window.parent.menus, c.parentMenus);
        EXPECT_EQ(window.child->keys, c.childKeys);
        if (c.childMenus) {
            EXPECT_EQ(window.child->reason, QContextMenuEvent::Keyboard);
            // A widget without a text cursor gets it in its middle.
            ASSERT_TRUE(window.child->menuAt);
            EXPECT_LE((*window.child->menuAt - window.child->rect().center()).manhattanLength(), 1);
        }
    }
}

TEST(KeyboardContextMenuTest, AFieldOpensItsEditMenuAndTheKeyStopsWhenTheFilterIsGone) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setText(QStringLiteral("some text"));
    window.show();
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    {
        const KeyboardContextMenu filter;
        QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        EXPECT_FALSE(menu->actions().isEmpty());
        menu->close();
        QApplication::processEvents();
    }
    QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
