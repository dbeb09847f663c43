/*
 * Drives a MainMenuButton and its popover with mouse, keyboard and account changes, and checks
 * which rows appear and when their actions run. The fixture pushes account states into an
 * AccountModel, hands the button actions that append a word to ran, and reads the open popover
 * from top to bottom. A picked row closes the popover at once but acts later, so tests wait with
 * waitUntil() before they read ran. Where nothing may happen, or a time limit has to pass, they
 * wait on a condition that stays false, which makes a plain pause of 300 ms.
 */
#include "MainMenuButton.h"
#include "AccountModel.h"
#include "LiveChatScheduler.h"
#include "MenuRow.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// GoogleTest builds a new fixture for each test, so ran starts empty and the settings file is new.
// The buttons are locals of the test bodies and are gone before the account they point to.
class MainMenuButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings live in a file of the temporary directory, which keeps the preferences of
        // the person running the tests out of play.
        defaults =
            std::make_unique<QSettings>(dir.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
        account = std::make_unique<AccountModel>(std::make_shared<LiveChatScheduler>(), defaults.get());
    }

    // Tests read the rows right after this returns, so a change has to travel from the model to an
    // open popover without a wait.
    void status(AccountStatus s, std::optional<AccountProfile> profile = std::nullopt) {
        AccountSnapshot snapshot;
        snapshot.status = s;
        snapshot.profile = std::move(profile);
        account->apply(snapshot);
    }

    MainMenuButton::Actions actions() {
        MainMenuButton::Actions a;
        a.newConnection = [this] { ran << QStringLiteral("newConnection"); };
        a.connectComputer = [this] { ran << QStringLiteral("connectComputer"); };
        a.settings = [this] { ran << QStringLiteral("settings"); };
        a.logout = [this] { ran << QStringLiteral("logout"); };
        return a;
    }

    // The rows of the open popover from top to bottom: identifiers, "--" for dividers.
    static QStringList shown(const MainMenuButton& button) {
        QStringList out;
        QList<QWidget*> widgets;
        // Only direct children count, otherwise the labels inside a row would be listed as well.
        for (QWidget* w : button.popover()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isHidden())
                widgets << w;
        }
        // Children come in the order they were added, which need not be the order on screen, so
        // they are sorted by position. That needs a popover that has been laid out, so callers
        // open it first.
        std::sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (QWidget* w : widgets) {
            // A divider is known by its missing object name. Any other visible child without a
            // name would be listed as "--" too.
            QString name = w->objectName();
            if (name.isEmpty())
                name = QStringLiteral("--");
            else if (auto* row = qobject_cast<MenuRow*>(w); row && !row->isEnabled())
                name += QStringLiteral(" (off)");
            out << name;
        }
        return out;
    }

    // Members are destroyed in reverse order: the model first, then the settings it has a raw
    // pointer to, then the directory that holds the settings file. Reordering these lines breaks
    // that.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<AccountModel> account;
    QStringList ran;
};

} // namespace

TEST_F(MainMenuButtonTest, RowsByAccountStatusAndMode) {
    struct Case {
        AccountStatus status;
        bool foldersOnly;
        QStringList rows;
    };
    // Connecting a computer is enabled just for the logged-in account; in the other states the row
    // stays but is off. In the folders-only case the row is absent altogether.
    const QList<Case> cases{
        {AccountStatus::loggedIn,
         false,
         {"menuAccount", "--", "menuNewConnection", "menuConnectComputer", "--", "menuSettings", "--",
          "menuLogout"}},
        {AccountStatus::loggedOut,
         false,
         {"menuNewConnection", "menuConnectComputer (off)", "--", "menuSettings"}},
        {AccountStatus::linking,
         false,
         {"menuNewConnection", "menuConnectComputer (off)", "--", "menuSettings"}},
        {AccountStatus::unknown,
         false,
         {"menuNewConnection", "menuConnectComputer (off)", "--", "menuSettings"}},
        {AccountStatus::unsupported, true, {"menuNewConnection", "--", "menuSettings"}},
    };
    for (const Case& c : cases) {
        // The profile is passed even with the logged-out states, so the missing account row shows
        // that rows follow the status and not the presence of a profile.
        status(c.status, AccountProfile{"a1", "Ada", "ada@example.org"});
        MainMenuButton button(account.get(), c.foldersOnly, actions());
        button.show();
        EXPECT_EQ(button.objectName(), QStringLiteral("mainMenu"));
        EXPECT_EQ(button.accessibleName(), QStringLiteral("Menu"));
        QTest::mouseClick(&button, Qt::LeftButton);
        ASSERT_TRUE(button.isOpen());
        ASSERT_TRUE(button.popover()->isVisible());
        EXPECT_EQ(button.popover()->width(), 260);
        // Cut to its rounded shape: no black square corners without a compositor.
        const QRegion mask = button.popover()->mask();
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_TRUE(mask.contains(button.popover()->rect().center()));
        EXPECT_EQ(shown(button), c.rows) << accountStatusName(c.status).toStdString();
    }
}

TEST_F(MainMenuButtonTest, TheAccountRowNamesTheAccount) {
    struct Case {
        std::optional<AccountProfile> profile;
        QString spoken;
    };
    // With name and address the row speaks both, joined by a comma. Without a profile it uses a
    // general text, and with an empty name it speaks the address alone, with no leading comma.
    const QList<Case> cases{
        {AccountProfile{"a1", "Ada", "ada@example.org"}, "Ada, ada@example.org"},
        {std::nullopt, "Your Tevra account"},
        {AccountProfile{"a1", "", "ada@example.org"}, "ada@example.org"},
    };
    for (const Case& c : cases) {
        status(AccountStatus::loggedIn, c.profile);
        MainMenuButton button(account.get(), false, actions());
        // Opened by call, without showing the button or clicking it, since just the row's name
        // matters here.
        button.setOpen(true);
        QWidget* row = button.popover()->findChild<QWidget*>(QStringLiteral("menuAccount"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->accessibleName(), c.spoken);
    }
}

TEST_F(MainMenuButtonTest, ARowClosesThePopoverAndActsAFifthOfASecondLater) {
    status(AccountStatus::loggedIn);
    MainMenuButton button(account.get(), false, actions());
    button.show();
    button.setOpen(true);
    MenuRow* logout = button.row(QStringLiteral("menuLogout"));
    ASSERT_TRUE(logout);
    EXPECT_TRUE(logout->destructive());
    QElapsedTimer clock;
    // The clock starts before the click, so the measured time can be longer than the row's delay
    // but not shorter.
    clock.start();
    QTest::mouseClick(logout, Qt::LeftButton);
    EXPECT_FALSE(button.isOpen());
    EXPECT_FALSE(button.popover()->isVisible());
    EXPECT_TRUE(ran.isEmpty()) << "not at once";
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }, 2000));
    // A fifth of a second is 200 ms; the bound of 190 leaves 10 ms for a timer that fires slightly
    // early.
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_EQ(ran, QStringList{"logout"});

    // The account changing while the menu is open changes its rows.
    button.setOpen(true);
    EXPECT_TRUE(button.row(QStringLiteral("menuLogout")));
    status(AccountStatus::loggedOut);
    // Rows are asked for by name again after the change. The logout pointer from above is not used
    // any more, because the row it names is no longer in the menu.
    EXPECT_FALSE(button.row(QStringLiteral("menuLogout")));
    MenuRow* computer = button.row(QStringLiteral("menuConnectComputer"));
    ASSERT_TRUE(computer);
    EXPECT_FALSE(computer->isEnabled());
    QTest::mouseClick(computer, Qt::LeftButton);
    // The pause is longer than the 200 ms delay of a row, so an action started by the disabled row
    // would have reached ran by now.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(ran, QStringList{"logout"}) << "a disabled row does nothing";

    QTest::mouseClick(button.row(QStringLiteral("menuSettings")), Qt::LeftButton);
    // ran still holds "logout", so the second entry marks the arrival of the settings action. The
    // click also shows that the disabled row left the popover open.
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 2; }, 2000));
    EXPECT_EQ(ran.last(), QStringLiteral("settings"));
}

TEST_F(MainMenuButtonTest, APressOnTheButtonWhileOpenCloses) {
    status(AccountStatus::loggedIn);
    MainMenuButton button(account.get(), false, actions());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isOpen());
    // The press outside the popover closes it first, then reaches the button.
    button.popover()->hide();
    // Hiding the popover directly, without setOpen(false), has to bring the button's own open
    // state along.
    EXPECT_FALSE(button.isOpen());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isOpen()) << "the same press does not open it again";
    // A click right after closing is taken as the press that closed the menu. The pause has to
    // outlast that time span, or the next click would be ignored too.
    waitUntil([] { return false; }, 300);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isOpen()) << "a later click opens it";
}

TEST_F(MainMenuButtonTest, TheKeyboardOpensTheMenuOnItsFirstRowAndPicksWithReturn) {
    status(AccountStatus::loggedOut);
    QWidget window;
    // The window is the parent and deletes the button, so there is no delete here.
    auto* button = new MainMenuButton(account.get(), false, actions(), &window);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window; without one focusWidget() would not name the rows and
    // the checks below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::TabFocusReason);
    // Gives an empty string when the focus is on anything but a menu row, or nowhere.
    const auto focusedRow = [] {
        auto* row = qobject_cast<MenuRow*>(QApplication::focusWidget());
        return row ? row->objectName() : QString();
    };

    // Space and Down both open it with the keyboard on the first row; arrows skip the
    // disabled row; Return runs the row's action.
    for (const Qt::Key opener : {Qt::Key_Space, Qt::Key_Down}) {
        ran.clear();
        QTest::keyClick(button, opener);
        ASSERT_TRUE(button->isOpen()) << opener;
        EXPECT_EQ(focusedRow(), QStringLiteral("menuNewConnection"));
        // Logged out, the rows are New connection, Connect a computer (off) and Settings, so a
        // single Down from the first row has to land on the third.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(focusedRow(), QStringLiteral("menuSettings")) << "Connect a computer is off";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(button->isOpen());
        ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }, 2000));
        EXPECT_EQ(ran, QStringList{"settings"});
        // The focus goes back to the button, so the second opener starts from the same place as
        // the first.
        button->setFocus(Qt::TabFocusReason);
    }

    // Escape closes it (where the keyboard goes then is the window system's: the window
    // that had it).
    QTest::keyClick(button, Qt::Key_Down);
    ASSERT_TRUE(button->isOpen());
    // The key goes to the widget with the focus, a row inside the popover, as it would for a
    // person typing; sending it to the button would test another path.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(button->isOpen());

    // A click opens it with no row lit.
    waitUntil([] { return false; }, 300);
    // The pause before this click keeps it from being taken for the press that closed the menu.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isOpen());
    EXPECT_EQ(focusedRow(), QString());
}
