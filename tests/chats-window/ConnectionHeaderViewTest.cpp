/*
 * Feeds hand-made ChatConnection values to a ConnectionHeaderView and checks the menus, buttons,
 * status line and warnings that come out. The helpers build a folder or a remote project, turn
 * callbacks into words in a log, and read menus as lists of titles. Later states go through
 * setConnection() on the same header, so updating existing widgets is covered as well as building
 * them. The header is not shown on screen in these tests, so visibility is read with isHidden(),
 * the widget's own hide flag; isVisible() would be false throughout.
 */
#include "ConnectionHeaderView.h"
#include "ElidedLabel.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// A folder with nothing to complain about except that no phone is paired: relay connected, chats
// loaded, history kept, no devices. Tests change single fields from this base, so a different
// default here shifts what several of them expect.
ChatConnection local(RuntimeState state = RuntimeState::ready()) {
    ChatConnection c;
    c.id = QStringLiteral("/w/site");
    c.path = QStringLiteral("/w/site");
    c.name = QStringLiteral("site");
    c.isPrimary = true;
    c.hostState = state;
    c.relayConnected = true;
    c.chatsLoaded = true;
    c.persistent = true;
    return c;
}

// The host state is ready whatever the status says, so differences between remote cases come from
// the status string and the checking flag alone. The path stays unset, unlike in local().
ChatConnection remote(const QString& status, std::optional<QString> kind = QStringLiteral("jetbrains")) {
    ChatConnection c;
    c.id = QStringLiteral("remote:desk/api");
    c.name = QStringLiteral("API");
    c.hostState = RuntimeState::ready();
    c.remote = RemoteInfo{kind, status, std::nullopt, std::nullopt, false};
    return c;
}

// Separators turn into "--", so comparing the list checks order and grouping along with the texts.
QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

// Compares the whole text, so the ellipsis character belongs to the title. Gives null when no
// entry matches.
QAction* action(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions()) {
        if (a->text() == title)
            return a;
    }
    return nullptr;
}

// The callbacks capture this, so a Calls object has to stay at its address and outlive the header
// that holds them. The tests declare it before the header, which makes it the last of the two to
// be destroyed.
struct Calls {
    QStringList log;
    // With optional set to false, onRemove and onRecheck stay empty functions, which is how a
    // header learns that these two actions are not offered.
    ConnectionHeaderView::Actions actions(bool optional = true) {
        ConnectionHeaderView::Actions a;
        a.onNewChat = [this](ChatAgentKind k) { log << QStringLiteral("new ") + chatAgentRawValue(k); };
        a.onPhones = [this] { log << QStringLiteral("phones"); };
        a.onLink = [this] { log << QStringLiteral("link"); };
        a.onRestart = [this] { log << QStringLiteral("restart"); };
        if (optional) {
            a.onRemove = [this] { log << QStringLiteral("remove"); };
            a.onRecheck = [this] { log << QStringLiteral("recheck"); };
        }
        return a;
    }
};

// Searches at every depth below w and needs both the type and the object name to match; otherwise
// the result is null.
template <typename T> T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

TEST(ConnectionHeaderViewTest, TheMoreMenuOfAFolderByModeAndState) {
    Calls calls;
    ConnectionHeaderView header(local(), true, calls.actions());
    EXPECT_EQ(titles(header.moreMenu()),
              (QStringList{"Devices\u2026", "Link a phone\u2026", "Show in File Manager", "--",
                           "Remove connection\u2026"}));
    // This step changes the flag and the state together: the phone link entry goes, and Restart
    // comes in for the failed host.
    header.setConnection(local(RuntimeState::failed("boom")), false);
    EXPECT_EQ(titles(header.moreMenu()), (QStringList{"Devices\u2026", "Show in File Manager", "Restart",
                                                      "--", "Remove connection\u2026"}));

    QStringList revealed;
    // Revealing goes through its own hook and not through Actions, so the four triggers below
    // leave three words in calls.log and one path in revealed.
    header.setReveal([&](const QString& path) { revealed << path; });
    action(header.moreMenu(), "Devices\u2026")->trigger();
    action(header.moreMenu(), "Restart")->trigger();
    action(header.moreMenu(), "Remove connection\u2026")->trigger();
    action(header.moreMenu(), "Show in File Manager")->trigger();
    EXPECT_EQ(calls.log, (QStringList{"phones", "restart", "remove"}));
    EXPECT_EQ(revealed, QStringList{"/w/site"});

    EXPECT_EQ(header.moreButton()->toolTip().contains(QStringLiteral("More for site")), true);
    // The header still has the failed state from above. The button is then expected on for ready
    // and off again for starting.
    EXPECT_FALSE(header.newChatButton()->isEnabled());
    header.setConnection(local(), false);
    EXPECT_TRUE(header.newChatButton()->isEnabled());
    header.setConnection(local(RuntimeState::starting()), false);
    EXPECT_FALSE(header.newChatButton()->isEnabled());
}

TEST(ConnectionHeaderViewTest, NewChatItemsCallWithTheirAgent) {
    Calls calls;
    ConnectionHeaderView header(local(), false, calls.actions());
    EXPECT_EQ(titles(header.newChatMenu()),
              (QStringList{"New Claude chat", "New Codex chat", "New Copilot chat"}));
    // The log word is "new " plus the raw value of the agent, so "new codex" proves that the entry
    // passed its own agent and not its neighbour's.
    action(header.newChatMenu(), "New Codex chat")->trigger();
    EXPECT_EQ(calls.log, QStringList{"new codex"});
    EXPECT_EQ(header.newChatButton()->accessibleName(), QStringLiteral("New chat in site"));
}

TEST(ConnectionHeaderViewTest, StatusLineWarningErrorAndCheckAgain) {
    Calls calls;
    ChatConnection c = local();
    ConnectionHeaderView header(c, false, calls.actions());
    // The label is looked up once and read again after setConnection(), so an update has to keep
    // this widget and not build a new one.
    auto* status = child<ElidedLabel>(header, "connectionStatusLine");
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(status->text(), QStringLiteral("No phone paired yet"));

    // A phone online: the line goes, the dot stays.
    c.devices = {ConnectionStatus{"p1", "Pixel", "relay", "connected"}};
    header.setConnection(c, false);
    EXPECT_TRUE(status->isHidden());

    // The keychain warning needs a loaded list of a workspace that is not kept.
    auto warning = [&] {
        // The warning is hidden through the widget around the label. A child's isHidden() does not
        // turn true when its parent is hidden, so the parent has to be asked. No matching label
        // counts as no warning.
        for (QLabel* l : header.findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("History is not being saved")))
                return !l->parentWidget()->isHidden();
        return false;
    };
    EXPECT_FALSE(warning());
    c.persistent = false;
    header.setConnection(c, false);
    EXPECT_TRUE(warning());
    // Persistence has three values: kept, not kept and unknown. Resetting the optional gives the
    // third, which must not be read as "not kept".
    c.persistent.reset();
    header.setConnection(c, false);
    EXPECT_FALSE(warning()) << "an unknown persistence shows nothing";
    c.persistent = false;
    c.chatsLoaded = false;
    header.setConnection(c, false);
    EXPECT_FALSE(warning());

    c.loadError = QStringLiteral("The store is locked.");
    header.setConnection(c, false);
    bool errorShown = false;
    for (ElidedLabel* l : header.findChildren<ElidedLabel*>())
        errorShown = errorShown || (l->text() == QStringLiteral("The store is locked.") && !l->isHidden());
    EXPECT_TRUE(errorShown);
    EXPECT_TRUE(child<QPushButton>(header, "recheckConnection")->isHidden()) << "a folder never re-checks";
}

TEST(ConnectionHeaderViewTest, RemoteProjectsByStatus) {
    struct Case {
        QString status;
        bool checking;
        bool newChat;
        bool recheck;
    };
    // Offline appears twice: while a check is running the button to ask again is hidden, and once
    // checking is false it is offered.
    const QList<Case> cases{
        {"online", false, true, false},  {"connecting", false, false, false}, {"offline", false, false, true},
        {"offline", true, false, false}, {"waiting", false, false, true},     {"error", false, false, true},
    };
    for (const Case& c : cases) {
        Calls calls;
        ChatConnection r = remote(c.status);
        r.remote->checking = c.checking;
        ConnectionHeaderView header(r, false, calls.actions());
        EXPECT_EQ(header.newChatButton()->isEnabled(), c.newChat) << c.status.toStdString();
        auto* recheck = child<QPushButton>(header, "recheckConnection");
        EXPECT_EQ(!recheck->isHidden(), c.recheck) << c.status.toStdString() << c.checking;
        // Remove is the single entry of a remote project here: there is no local folder to show
        // and no Restart.
        EXPECT_EQ(titles(header.moreMenu()), QStringList{"Remove connection\u2026"});
        if (c.recheck) {
            EXPECT_EQ(recheck->text(), QStringLiteral("Check again"));
            EXPECT_TRUE(recheck->toolTip().contains(
                QStringLiteral("Ask again whether API can be used from this computer")));
            // Clicking is tried just in the cases that offer the button; click() also works on a
            // widget that is not on screen.
            recheck->click();
            EXPECT_EQ(calls.log, QStringList{"recheck"});
        }
    }
    // Without a remove action a remote project has no more menu at all.
    Calls calls;
    ConnectionHeaderView bare(remote("online"), false, calls.actions(false));
    EXPECT_TRUE(bare.moreButton()->isHidden());
}

TEST(ConnectionHeaderViewTest, HostTextStaysPlain) {
    Calls calls;
    ChatConnection c = local();
    c.name = QStringLiteral("<b>bold</b> & <a href='x'>link</a>");
    c.path = QStringLiteral("/w/<b>bold</b>");
    ConnectionHeaderView header(c, false, calls.actions());
    bool found = false;
    for (ElidedLabel* l : header.findChildren<ElidedLabel*>()) {
        // The label has to hold the name unchanged, while Qt renders a tooltip as rich text when
        // it looks like markup. So the tooltip needs the escaped form, with "<b>" written as
        // "&lt;b&gt;", or a host could style it or place links in it.
        if (l->text() == c.name) {
            found = true;
            EXPECT_TRUE(l->toolTip().contains(QStringLiteral("&lt;b&gt;"))) << l->toolTip().toStdString();
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(header.newChatButton()->toolTip().contains(QStringLiteral("&lt;a href")));
}
