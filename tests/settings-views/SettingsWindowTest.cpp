/*
 * Drives the settings window through its controller and checks that the sidebar rows, the shown
 * page and the model's selection agree. The selection is the shared state: clicks, arrow keys,
 * accessibility presses and show(page) all change it, and the view follows; with no selection it
 * falls back to the account page. Pages come from the table handed to the controller, and a page
 * missing from the table gets a placeholder. In each test the harness and model are made before
 * the controller, so they outlive it.
 */
#include "AppTestSupport.h"
#include "GrabSupport.h"
#include "LayoutCheck.h"
#include "PromptsModel.h"
#include "SettingsSidebarRow.h"
#include "SettingsView.h"
#include "SettingsWindowController.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

using namespace tevra;
using namespace tevra::test;

namespace {

// A page that says which page it is; counts how often it was made.
SettingsPages testPages(int* made) {
    SettingsPages pages;
    // Only the agents page gets a factory, which lets the tests tell a registered page from a
    // placeholder. The counter is held by pointer, so the caller's int must live as long as the
    // factory can be called.
    pages.add(NavigationPage::agents, [made](const SettingsContext& c) {
        ++*made;
        EXPECT_NE(c.model, nullptr);
        EXPECT_NE(c.account, nullptr);
        EXPECT_NE(c.hub, nullptr);
        EXPECT_NE(c.permissions, nullptr);
        // Returned without a parent, so whoever called the factory has to adopt it. The object
        // name is what the tests recognise the page by.
        auto* l = new QLabel(QStringLiteral("agents page"));
        l->setObjectName(QStringLiteral("testAgentsPage"));
        return l;
    });
    return pages;
}

void modalPrompt(AppHarness& h, const QString& id, bool modal) {
    // Only the id and the modal flag differ between calls, so any difference in how two prompts
    // are counted comes from the flag.
    h.primaryEvent(QStringLiteral("host.prompt"),
                   {{QStringLiteral("promptId"), id},
                    {QStringLiteral("kind"), QStringLiteral("message")},
                    {QStringLiteral("message"), QStringLiteral("Allow?")},
                    {QStringLiteral("items"), QJsonArray{QStringLiteral("Yes")}},
                    {QStringLiteral("modal"), modal}});
}

} // namespace

TEST(SettingsWindowTest, MadeOnceOnTheAccountPageAndKeptWhenClosed) {
    AppHarness h;
    AppModel& model = h.make();
    int made = 0;
    SettingsWindowController controller(&model, testPages(&made));
    // Constructing the controller makes no window yet; the first show() does.
    EXPECT_EQ(controller.window(), nullptr);

    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->objectName(), QStringLiteral("tevraSettings"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(window->size(), QSize(900, 640));
    EXPECT_EQ(window->minimumSize(), QSize(760, 520));
    // Below the minimum in both directions, so Qt raises 500 x 300 to the minimum size. The size
    // is set back afterwards so that the pictures are taken at 900 x 640.
    window->resize(500, 300);
    EXPECT_GE(window->width(), 760);
    EXPECT_GE(window->height(), 520);
    window->resize(900, 640);

    SettingsView* view = controller.view();
    EXPECT_EQ(view->shownPage(), NavigationPage::account);
    // The test table has no account page, so the placeholder stands here.
    EXPECT_EQ(view->pageView()->objectName(), QStringLiteral("settingsPlaceholder"));
    EXPECT_TRUE(view->row(NavigationPage::account)->isSelected());
    QApplication::processEvents();
    EXPECT_TRUE(layoutFaults(window).isEmpty()) << layoutFaults(window).join('\n').toStdString();
    window->grab().save(settingsGrab(QStringLiteral("settings-account")));

    // The rows: identifiers, order, titles and the sidebar's width.
    QStringList names;
    for (NavigationPage p : allNavigationPages())
        names << view->row(p)->objectName();
    EXPECT_EQ(names, (QStringList{"settings-account", "settings-connections", "settings-agents",
                                  "settings-voice", "settings-permissions", "settings-terminals",
                                  "settings-advanced", "settings-about"}));
    EXPECT_EQ(view->sidebar()->width(), 190);
    const QRect first = view->row(NavigationPage::account)->geometry();
    EXPECT_EQ(first.top(), 14);
    EXPECT_EQ(first.left(), 8);
    // The sidebar's 190 pixels less a margin of 8 on each side, which makes 174.
    EXPECT_EQ(first.width(), 190 - 16);
    EXPECT_GE(first.height(), 30);

    // A click in the empty space right of the title selects the row.
    SettingsSidebarRow* agents = view->row(NavigationPage::agents);
    // Twelve pixels from the right edge at half height, so the click succeeds only if the whole
    // row reacts and not just its title.
    QTest::mouseClick(agents, Qt::LeftButton, {}, QPoint(agents->width() - 12, agents->height() / 2));
    EXPECT_EQ(model.selection(), NavigationPage::agents);
    EXPECT_EQ(view->shownPage(), NavigationPage::agents);
    EXPECT_EQ(view->pageView()->objectName(), QStringLiteral("testAgentsPage"));
    EXPECT_TRUE(agents->isSelected());
    EXPECT_FALSE(view->row(NavigationPage::account)->isSelected());
    EXPECT_EQ(made, 1);
    window->grab().save(settingsGrab(QStringLiteral("settings-agents")));

    // Up and Down move along the rows.
    agents->setFocus(Qt::TabFocusReason);
    QTest::keyClick(agents, Qt::Key_Down);
    EXPECT_EQ(model.selection(), NavigationPage::voice);
    // The focus has to move together with the selection, or the next arrow key would still go to
    // the old row.
    EXPECT_TRUE(view->row(NavigationPage::voice)->hasFocus());
    QTest::keyClick(view->row(NavigationPage::voice), Qt::Key_Up);
    EXPECT_EQ(model.selection(), NavigationPage::agents);
    // Sent straight to the first row: Up there ends on the account page and does not wrap round to
    // the last row.
    QTest::keyClick(view->row(NavigationPage::account), Qt::Key_Up);
    EXPECT_EQ(model.selection(), NavigationPage::account);
    // Makes a row in the middle the selected one, so the Tab checks cannot pass merely because the
    // first row is treated specially.
    model.setSelection(NavigationPage::agents);
    // The sidebar is one Tab stop, its selected row: Tab goes on past the other rows.
    for (NavigationPage p : allNavigationPages())
        EXPECT_EQ(bool(view->row(p)->focusPolicy() & Qt::TabFocus), p == NavigationPage::agents)
            << rawValue(p).toStdString();
    agents->setFocus(Qt::TabFocusReason);
    QTest::keyClick(agents, Qt::Key_Tab);
    auto* onRow = qobject_cast<SettingsSidebarRow*>(QApplication::focusWidget());
    // The cast gives null when the focus has left the rows. Staying on the same row is accepted
    // too, for when nothing else takes the focus. The message is built only on failure, and then
    // onRow cannot be null.
    EXPECT_TRUE(!onRow || onRow == agents) << "Tab went to the row " << onRow->text().toStdString();
    // The arrow keys led away from the agents page and back, which may have made it again, so the
    // next check compares with the count at this point and not with 1.
    const int madeBefore = made;

    // show() without a page keeps the page (not made again); closing only hides the window.
    controller.show();
    EXPECT_EQ(model.selection(), NavigationPage::agents);
    EXPECT_EQ(made, madeBefore);
    const QRect frame = window->geometry();
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.show();
    // The same pointer as before closing, so the window was hidden and not deleted, and pointers
    // to it stay usable.
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    // Only the size is compared, as a window manager may place the reopened window elsewhere.
    EXPECT_EQ(window->geometry().size(), frame.size());
}

TEST(SettingsWindowTest, NoSelectionShowsAccountAndAPageSentWhileClosedOpensOnIt) {
    AppHarness h;
    AppModel& model = h.make();
    int made = 0;
    SettingsWindowController controller(&model, testPages(&made));
    model.setSelection(std::nullopt);
    controller.show();
    EXPECT_EQ(controller.view()->shownPage(), NavigationPage::account);
    EXPECT_TRUE(controller.view()->row(NavigationPage::account)->isSelected());
    // Falling back to the account page is a matter of display only: the view must not write that
    // page into the model.
    EXPECT_EQ(model.selection(), std::nullopt);

    controller.window()->close();
    // show() with a page both sets the model's selection and opens the window, so no separate
    // setSelection() is needed.
    controller.show(NavigationPage::terminals);
    EXPECT_EQ(model.selection(), NavigationPage::terminals);
    EXPECT_EQ(controller.view()->shownPage(), NavigationPage::terminals);
    EXPECT_TRUE(controller.view()->row(NavigationPage::terminals)->isSelected());
    QList<QLabel*> labels = controller.view()->pageView()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first()->text(), SettingsPages::placeholderText(NavigationPage::terminals));

    // A selection set while hidden is what the window shows next.
    controller.window()->close();
    // Nothing is on screen when the selection changes, so this checks that reopening does not
    // bring back the terminals page shown before.
    model.setSelection(NavigationPage::agents);
    controller.show();
    EXPECT_EQ(controller.view()->pageView()->objectName(), QStringLiteral("testAgentsPage"));
}

TEST(SettingsWindowTest, FrameIsRestoredInTheNextProcess) {
    AppHarness h;
    AppModel& model = h.make();
    QRect saved;
    {
        // The inner scope destroys this controller before the next one is made, which plays the
        // part of a process ending. The preferences belong to the harness and survive it. The
        // empty table is enough, as no page content matters here.
        SettingsWindowController controller(&model, {});
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        // Differs from the default 900 x 640, so the size found later cannot be the default by
        // chance.
        controller.window()->resize(1000, 700);
        QApplication::processEvents();
        saved = controller.window()->geometry();
        controller.window()->close();
    }
    EXPECT_TRUE(h.prefs->contains(SettingsWindowController::frameKey()));
    SettingsWindowController again(&model, {});
    again.show();
    EXPECT_EQ(again.window()->size(), saved.size());
}

TEST(SettingsWindowTest, PermissionsBadgeCountsModalQuestionsOnly) {
    AppHarness h;
    AppModel& model = h.make();
    model.start();
    h.ready();
    SettingsWindowController controller(&model, {});
    controller.show();
    SettingsSidebarRow* permissions = controller.view()->row(NavigationPage::permissions);
    EXPECT_EQ(permissions->badge(), 0);
    // With a count of zero the accessible name is the bare title; a count is added after a comma
    // only when there is something to answer.
    EXPECT_EQ(permissions->accessibleName(), QStringLiteral("Permissions"));

    modalPrompt(h, QStringLiteral("p1"), true);
    modalPrompt(h, QStringLiteral("p2"), false);
    // Both prompts must be waiting, or a badge of 1 would not prove that the one that is not modal
    // was left out.
    ASSERT_EQ(model.prompts().pendingApprovals().size(), 2);
    EXPECT_EQ(permissions->badge(), 1);
    EXPECT_EQ(permissions->accessibleName(), QStringLiteral("Permissions, 1"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(permissions);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Permissions, 1"));
    QApplication::processEvents();
    controller.window()->grab().save(settingsGrab(QStringLiteral("settings-badge")));

    // Rows are page tabs to a screen reader, the shown page's selected (not check boxes that
    // are checked), and its press shows the row's page.
    QAccessibleInterface* selected =
        QAccessible::queryAccessibleInterface(controller.view()->row(controller.view()->shownPage()));
    EXPECT_EQ(selected->role(), QAccessible::PageTab);
    EXPECT_TRUE(selected->state().selected);
    EXPECT_FALSE(selected->state().checkable);
    EXPECT_FALSE(selected->state().checked);
    // Picks a row that is not the shown one, so the press below has to cause a change. With the
    // account page shown, this is the permissions row.
    const NavigationPage other = controller.view()->shownPage() == NavigationPage::permissions
                                     ? NavigationPage::account
                                     : NavigationPage::permissions;
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(controller.view()->row(other));
    EXPECT_EQ(row->role(), QAccessible::PageTab);
    EXPECT_FALSE(row->state().selected);
    ASSERT_TRUE(row->actionInterface());
    // Presses the way a screen reader would, without mouse or key events, and must have the same
    // effect as a click.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(controller.view()->shownPage(), other);
    EXPECT_TRUE(row->state().selected);
    // state() is asked for again on the interface obtained earlier, so this sees the old row's
    // present state: exactly one of the two is selected.
    EXPECT_FALSE(selected->state().selected);
}
