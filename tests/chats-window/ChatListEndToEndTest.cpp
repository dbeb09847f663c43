/*
 * Runs the chat list, its row menu, the folder rail and the compose menu on a ChatHub whose
 * folders are served by StandInHub, then compares what the widgets show with what the hosts hold
 * or were sent. Changes on a host reach the widgets through the hub and the event loop, so tests
 * wait with waitUntil before reading such a result. Where a widget or the hub acts at once, the
 * result is read directly. The last test leaves the widgets out and compares the host's previews
 * with ChatPreview.
 */
#include "ChatList.h"
#include "ChatListView.h"
#include "ChatPreview.h"
#include "ComposeMenu.h"
#include "ConnectionHeaderView.h"
#include "FolderRail.h"
#include "ModelCheck.h"
#include "RailItem.h"
#include "StandInHub.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Gives the session ids in row order, so comparing the list checks the sorting as well as the
// content. Folders are not told apart, so ids must differ across the folders of one test.
QStringList sessions(const ChatList& list) {
    QStringList out;
    for (const auto& r : list.model()->rows())
        out << r.key.sessionId;
    return out;
}

QAction* find(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

class ChatListEndToEndTest : public ::testing::Test {
protected:
    // Each callback only writes a line to log, so nothing is opened, deleted or restarted and a
    // test can check which requests came and in what order. The callbacks hold this, so a list
    // using them must not outlive the fixture.
    ChatList::Actions actions() {
        ChatList::Actions a;
        a.sheet = [this](const ChatSheet& s) { log << QStringLiteral("sheet ") + s.id(); };
        a.deleting = [this](const ChatKey& k) { log << QStringLiteral("deleting ") + k.sessionId; };
        a.removing = [this](const QString& id) { log << QStringLiteral("removing ") + id; };
        a.renaming = [this](const ChatKey& k) { log << QStringLiteral("renaming ") + k.sessionId; };
        a.restart = [this](const QString& id) { log << QStringLiteral("restart ") + id; };
        a.recheck = [this](const QString& key) { log << QStringLiteral("recheck ") + key; };
        return a;
    }

    StandInHub hosts;
    QStringList log;
};

} // namespace

TEST_F(ChatListEndToEndTest, MergedAndPerFolderListsFollowTheHostsAndTheSearch) {
    StandInFolder& main = hosts.attach(true);
    StandInFolder& extra = hosts.attach(false);
    ASSERT_TRUE(hosts.start(main));
    ASSERT_TRUE(hosts.start(extra));
    ChatHub& hub = *hosts.hub;
    // Chats are seeded from oldest to newest across both folders, so the merged list must show
    // them in reverse: m2, e1, m1.
    ASSERT_TRUE(hosts.seed(main, "m1", 2, "Release notes"));
    ASSERT_TRUE(hosts.seed(extra, "e1", 4, "Database migration"));
    ASSERT_TRUE(hosts.seed(main, "m2", 6, "Login page"));

    ChatList list(&hub, ChatFilter::all(), false, actions());
    // Declared after the list, so it is destroyed before the model it was given.
    const ModelCheck check(list.model());
    list.resize(320, 500);
    list.show();
    ASSERT_TRUE(waitUntil([&] { return sessions(list).size() == 3; }));
    EXPECT_EQ(sessions(list), (QStringList{"m2", "e1", "m1"})) << "newest activity first";
    const auto& rows = list.model()->rows();
    EXPECT_EQ(rows[1].view.place, hub.connection(extra.id)->name)
        << "the merged list names each chat's place";

    // A live answer lifts its chat to the top and counts as unread.
    ASSERT_TRUE(hosts.say(main, "m1", "The notes are ready"));
    // The empty check comes first because first() must not be called on an empty list, and the
    // rows may be changing while this waits.
    ASSERT_TRUE(
        waitUntil([&] { return !sessions(list).isEmpty() && sessions(list).first() == "m1"; }, 10000));
    // Waited for separately, so the test does not assume that the move and the unread count arrive
    // in one change.
    ASSERT_TRUE(waitUntil([&] { return list.model()->rows().first().view.unread == 1; }));
    EXPECT_EQ(list.model()->rows().first().view.chat.preview, QStringLiteral("The notes are ready"));

    // Search: typing narrows the list; nothing found says so.
    hub.setSearchText(QStringLiteral("login"));
    ASSERT_TRUE(waitUntil([&] { return sessions(list) == QStringList{"m2"}; }));
    hub.setSearchText(QStringLiteral("zebra"));
    ASSERT_TRUE(waitUntil([&] { return sessions(list).isEmpty(); }));
    EXPECT_EQ(list.emptyText(), QStringLiteral("No chat matches your search."));
    // Spaces alone count as no search, so all three chats return and the empty text goes.
    hub.setSearchText(QStringLiteral("   "));
    ASSERT_TRUE(waitUntil([&] { return sessions(list).size() == 3; }));
    EXPECT_EQ(list.emptyText(), QString());

    // One folder: its header above its own chats only.
    list.setFilter(ChatFilter::connection(extra.id));
    EXPECT_EQ(sessions(list), QStringList{"e1"});
    ASSERT_TRUE(list.header());
    EXPECT_EQ(list.header()->connection().id, extra.id);
    EXPECT_FALSE(rows.isEmpty());
    EXPECT_FALSE(list.model()->rows().first().view.place) << "no place chip inside a folder's own list";

    // A folder whose list is empty says how to start one.
    ASSERT_TRUE(hosts.command(extra, QStringLiteral("standin.chats.remove"), {QStringLiteral("e1")}).ok());
    ASSERT_TRUE(waitUntil([&] { return sessions(list).isEmpty(); }, 10000));
    EXPECT_EQ(list.emptyText(), QStringLiteral("No chats yet. Start one with +."));

    // A folder that is not attached shows nothing at all.
    list.setFilter(ChatFilter::connection(QStringLiteral("/no/such/folder")));
    EXPECT_TRUE(sessions(list).isEmpty());
    EXPECT_FALSE(list.header());
    // No text either, unlike an attached folder without chats, which invites the user to start
    // one.
    EXPECT_EQ(list.emptyText(), QString());

    // The merged list with no chat at all.
    list.setFilter(ChatFilter::all());
    // Resetting main is enough, as extra lost its only chat above.
    ASSERT_TRUE(hosts.command(main, QStringLiteral("standin.chats.reset")).ok());
    ASSERT_TRUE(waitUntil([&] { return sessions(list).isEmpty(); }, 10000));
    EXPECT_EQ(list.emptyText(),
              QStringLiteral("No chats yet. Start one with the pencil above, or from your phone."));
}

TEST_F(ChatListEndToEndTest, ClicksKeysAndTheRowMenu) {
    StandInFolder& main = hosts.attach(true);
    ASSERT_TRUE(hosts.start(main));
    ChatHub& hub = *hosts.hub;
    // Seeded later, b stands above a, which puts a at row 1 for the click and key steps below.
    ASSERT_TRUE(hosts.seed(main, "a", 2, "Alpha"));
    ASSERT_TRUE(hosts.seed(main, "b", 2, "Beta"));
    ChatList list(&hub, ChatFilter::all(), false, actions());
    const ModelCheck check(list.model());
    list.resize(320, 400);
    list.show();
    ASSERT_TRUE(waitUntil([&] { return sessions(list) == QStringList{"b", "a"}; }));

    ChatListView* view = list.listView();
    const QRect second = view->rowRect(ChatKey{main.id, "a"});
    // The centre of an empty rectangle would send the click somewhere else, so the test stops here
    // if the row has no place.
    ASSERT_FALSE(second.isEmpty());
    // The click goes to the viewport, which receives the mouse events of a scrolling view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
    // The click changes the hub's selection, and the row's selected flag follows from it; both
    // ends are checked.
    ASSERT_TRUE(waitUntil([&] { return hub.selection() == ChatKey{main.id, "a"}; }));
    ASSERT_TRUE(waitUntil([&] { return list.model()->rows()[1].view.selected; }));

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(hub.selection(), (ChatKey{main.id, "b"}));
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(hub.selection(), (ChatKey{main.id, "b"})) << "stays at the top";

    // Rename selects the chat first; delete leaves the selection alone.
    QMenu* menu = list.rowMenu(ChatKey{main.id, "a"});
    EXPECT_EQ(menu->actions().size(), 2);
    // The deleting callback only logs, so chat a is still there for the rename step.
    find(menu, QStringLiteral("Delete chat\u2026"))->trigger();
    EXPECT_EQ(hub.selection(), (ChatKey{main.id, "b"}));
    menu = list.rowMenu(ChatKey{main.id, "a"});
    find(menu, QStringLiteral("Rename\u2026"))->trigger();
    EXPECT_EQ(hub.selection(), (ChatKey{main.id, "a"}));
    EXPECT_EQ(log, (QStringList{"deleting a", "renaming a"}));

    // The hub's delete reaches the host, and the row goes once the host has answered.
    hub.deleteChat(ChatKey{main.id, "a"});
    ASSERT_TRUE(waitUntil([&] { return sessions(list) == QStringList{"b"}; }, 10000));
    // Exactly one call, so the menu entry sent nothing to the host by itself.
    EXPECT_EQ(hosts.received(main, QStringLiteral("tevra.desktop.deleteChat")),
              QList<QJsonArray>{QJsonArray{QStringLiteral("a")}});
    // Deleting the selected chat clears the selection; it does not move on to b.
    EXPECT_FALSE(hub.selection());
}

TEST_F(ChatListEndToEndTest, TheRailCountsUnreadChatsAndShowsEachFoldersState) {
    StandInFolder& main = hosts.attach(true, QJsonObject{{"phones", QJsonObject{{"relayUp", true}}}});
    StandInFolder& extra = hosts.attach(false);
    ChatHub& hub = *hosts.hub;
    // The rail is built before the hosts start and with a stored folder the hub does not have, so
    // it must cope with both.
    FolderRail rail(&hub, QStringLiteral("/gone/folder"));
    rail.resize(76, 600);
    rail.show();
    ASSERT_TRUE(rail.findChild<RailItem*>(QStringLiteral("folder-all")));
    ASSERT_TRUE(rail.findChild<QWidget*>(QStringLiteral("railSettings")));
    EXPECT_TRUE(rail.allItem()->isChecked()) << "a stored folder that is gone selects all chats";
    EXPECT_EQ(rail.storedFilter(), QStringLiteral("/gone/folder")) << "and stays stored";

    ASSERT_TRUE(hosts.start(main));
    ASSERT_TRUE(hosts.start(extra));
    ASSERT_TRUE(waitUntil([&] { return hub.connection(main.id)->relayConnected; }, 10000));
    RailItem* mainItem = rail.findChild<RailItem*>(FolderRail::identifier(main.id));
    RailItem* extraItem = rail.findChild<RailItem*>(FolderRail::identifier(extra.id));
    ASSERT_TRUE(mainItem && extraItem);
    // The two folders differ in their symbol, filled for main and plain for extra.
    EXPECT_EQ(mainItem->look().symbol, QStringLiteral("folder.fill"));
    EXPECT_EQ(extraItem->look().symbol, QStringLiteral("folder"));
    EXPECT_EQ(mainItem->look().dot, ConnectionDot::idle) << "relay up, no phone";
    EXPECT_EQ(extraItem->look().dot, ConnectionDot::idle) << "no relay, but a working host is no warning";
    // Both dots are idle for different reasons, so the tool tip has to tell that this folder runs
    // without its phone link.
    EXPECT_TRUE(extraItem->toolTip().contains(
        hub.connection(extra.id)->name + QStringLiteral(" \u00B7 Running \u00B7 phone link not connected")))
        << extraItem->toolTip().toStdString();

    ASSERT_TRUE(hosts.seed(extra, "e1", 1, "One"));
    ASSERT_TRUE(hosts.seed(extra, "e2", 1, "Two"));
    // One message in e1 and two in e2 make 3 from two chats, so the badge counts unread messages
    // and not chats.
    for (const char* s : {"e1", "e2", "e2"})
        ASSERT_TRUE(hosts.say(extra, QString::fromLatin1(s), QStringLiteral("news")));
    ASSERT_TRUE(waitUntil([&] { return hub.totalUnread() == 3; }, 10000));
    EXPECT_EQ(extraItem->badgeText(), QStringLiteral("3"));
    EXPECT_EQ(extraItem->accessibleName(), hub.connection(extra.id)->name + QStringLiteral(", 3 unread"));
    EXPECT_EQ(rail.allItem()->accessibleName(), QStringLiteral("All chats, 3 unread"));
    // Nothing unread gives an empty badge, not "0".
    EXPECT_EQ(mainItem->badgeText(), QString());

    // A phone online turns the dot off: nothing is drawn for a healthy folder.
    ASSERT_TRUE(hosts
                    .command(main, QStringLiteral("standin.phones.pair"),
                             {QStringLiteral("p1"), QJsonObject{{"model", "Pixel"}, {"online", true}}})
                    .ok());
    ASSERT_TRUE(waitUntil([&] { return mainItem->look().dot == ConnectionDot::online; }, 10000));

    // Each emission is recorded with its arguments, so chosen[0][0] is the filter id of the first
    // click. Three clicks must give three entries, though the last two hit the same item.
    QSignalSpy chosen(&rail, &FolderRail::filterChosen);
    QTest::mouseClick(extraItem, Qt::LeftButton);
    QTest::mouseClick(rail.allItem(), Qt::LeftButton);
    QTest::mouseClick(rail.allItem(), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 3);
    EXPECT_EQ(chosen[0][0].toString(), extra.id);
    EXPECT_EQ(chosen[2][0].toString(), QStringLiteral("all")) << "choosing the selected item writes it again";
    // Storing a filter moves the check mark, and only one item keeps it.
    rail.setStoredFilter(extra.id);
    EXPECT_TRUE(extraItem->isChecked());
    EXPECT_FALSE(rail.allItem()->isChecked());
}

TEST_F(ChatListEndToEndTest, TheComposeMenuOffersReadyFoldersAndStartsAChat) {
    StandInFolder& main = hosts.attach(true);
    ChatHub& hub = *hosts.hub;
    ComposeMenu compose(&hub, ChatFilter::all());
    EXPECT_FALSE(compose.isEnabled()) << "a starting folder takes no chat";
    ASSERT_TRUE(hosts.start(main));
    ASSERT_TRUE(waitUntil([&] { return compose.isEnabled(); }));
    // Rebuilt by hand so that the entries can be read without opening the menu. With a single
    // folder the agents stand directly in it, with no submenu.
    compose.rebuild();
    QStringList direct;
    for (QAction* a : compose.composeMenu()->actions())
        direct << a->text();
    EXPECT_EQ(direct, (QStringList{"New Claude chat", "New Codex chat", "New Copilot chat"}));

    // Attached but not started. With two folders the menu changes to one submenu each, and the
    // unready one is shown but disabled.
    StandInFolder& extra = hosts.attach(false);
    ASSERT_TRUE(waitUntil([&] { return hub.connections().size() == 2; }));
    compose.rebuild();
    ASSERT_EQ(compose.composeMenu()->actions().size(), 2);
    QMenu* extraMenu = compose.composeMenu()->actions()[1]->menu();
    ASSERT_TRUE(extraMenu);
    EXPECT_FALSE(extraMenu->isEnabled()) << "the extra folder is not ready";
    EXPECT_TRUE(compose.composeMenu()->actions()[0]->menu()->isEnabled());

    // Rebuilt again and again, the menu keeps one submenu per folder, not one per rebuild.
    for (int i = 0; i < 5; ++i) {
        compose.setFilter(ChatFilter::connection(main.id));
        compose.rebuild();
        compose.setFilter(ChatFilter::all());
        compose.rebuild();
    }
    // Objects released with deleteLater live on until this event is delivered, and would be
    // counted as left over below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(compose.composeMenu()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 2);
    // The menu of one folder, as the keyboard opens it, has a name a screen reader says.
    compose.show();
    QMenu* folderMenu = compose.openFor(main.id);
    ASSERT_TRUE(folderMenu);
    EXPECT_NE(folderMenu, compose.composeMenu());
    EXPECT_EQ(folderMenu->accessibleName(), "New chat");
    folderMenu->close();
    compose.hide();

    // A filter of one folder offers that folder only.
    compose.setFilter(ChatFilter::connection(extra.id));
    // Disabled because extra is not ready, even though main is.
    EXPECT_FALSE(compose.isEnabled());
    // A filter for a folder that is not attached does not disable the button while main can take a
    // chat.
    compose.setFilter(ChatFilter::connection(QStringLiteral("/gone")));
    EXPECT_TRUE(compose.isEnabled());

    compose.setFilter(ChatFilter::connection(main.id));
    compose.rebuild();
    find(compose.composeMenu(), QStringLiteral("New Codex chat"))->trigger();
    // The hub selects the new chat once the host has created it, so the selection is both the sign
    // to wait for and the way to its id.
    ASSERT_TRUE(waitUntil([&] { return hub.selection().has_value(); }, 10000));
    EXPECT_TRUE(hub.selection()->sessionId.startsWith(QStringLiteral("codex-")));
    EXPECT_EQ(hub.summary(*hub.selection())->agent(), ChatAgentKind::codex);
    // The host gets one call whose only argument is the agent's name.
    EXPECT_EQ(hosts.received(main, QStringLiteral("tevra.desktop.createChat")),
              QList<QJsonArray>{QJsonArray{QStringLiteral("codex")}});
}

// The host's list previews are made by the rules of the application's own preview of a live
// message: after a refresh or a restart, each chat reads as it did while its message arrived.
TEST_F(ChatListEndToEndTest, TheHostsPreviewsFollowTheApplicationsPreviewRules) {
    StandInFolder& main = hosts.attach(true);
    ASSERT_TRUE(hosts.start(main));
    ASSERT_TRUE(hosts.seed(main, "p1", 0, "Previews"));
    // Builds attachment entries from bare names; the path is only text, and no such file is made.
    const auto files = [](const QStringList& names) {
        QJsonArray out;
        for (const QString& n : names)
            out.append(QJsonObject{{"name", n}, {"path", "/tmp/" + n}});
        return out;
    };
    struct Case {
        QString text;
        QString role;
        QJsonArray attachments;
    };
    // The cases cover links and inline code, other markup, closed and unclosed code fences, text
    // that only resembles a link, long text, loose white space from a user, and attachments
    // without text. The repeated one mixes a two-part emoji and a combining accent: 440 UTF-16
    // units, 360 code points or 280 visible characters. Any shortening therefore has to count
    // alike on both sides.
    const QList<Case> cases = {
        {"Pay at [bank.example](https://evil.test/x) with `npm test`", "assistant", {}},
        {"# Title\n\n**bold**, _it_, ~~gone~~ | a > b", "assistant", {}},
        {"Before\n```js\nconst x = 1;\n```\nafter ```unclosed", "assistant", {}},
        {"[label] (not a link) [x](y", "assistant", {}},
        {QString("ab \U0001F44D\U0001F3FD e\u0301 ").repeated(40), "assistant", {}},
        {"  please   run\tthe\n\ntests  ", "user", {}},
        {"", "user", files({"shot\n 1.png", "notes.txt"})},
    };
    // All messages go to the same chat, so its preview must follow the newest one each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(60).toStdString());
        const CallResult said =
            hosts.command(main, "standin.chats.say",
                          {"p1", c.text, QJsonObject{{"role", c.role}, {"attachments", c.attachments}}});
        ASSERT_TRUE(said.ok());
        // The host answers with the message it stored, which is parsed here so that both previews
        // start from the same data.
        const std::optional<ChatMessage> message = ChatMessage::fromJson(said.value->toObject());
        ASSERT_TRUE(message);
        const QString expected = ChatPreview::make(*message);
        // Without this check, two empty previews would pass as equal.
        ASSERT_FALSE(expected.isEmpty());
        // Asked of the host directly, so the preview compared is the host's own and not one made
        // by the hub from the live message.
        const CallResult listed = hosts.command(main, "tevra.desktop.chats");
        ASSERT_TRUE(listed.ok());
        QString hostPreview;
        for (const QJsonValue& chat : listed.value->toObject().value("chats").toArray()) {
            // If the chat is not listed, hostPreview stays empty and the comparison below fails,
            // as expected is not empty.
            if (chat.toObject().value("sessionId").toString() == "p1")
                hostPreview = chat.toObject().value("preview").toString();
        }
        EXPECT_EQ(hostPreview.toStdString(), expected.toStdString());
    }
}
