// The chats page against the real application model, chat hub and account model, driven
// by the stand-in host through the real supervisor.

#include "ChatsPage.h"
#include "Banner.h"
#include "ChatList.h"
#include "ChatListColumn.h"
#include "ChatListModel.h"
#include "ChatListView.h"
#include "ColumnResizeHandle.h"
#include "ComposeMenu.h"
#include "ConnectPhoneView.h"
#include "ConnectionHeaderView.h"
#include "FolderPath.h"
#include "FolderRail.h"
#include "FoldersModel.h"
#include "HostQuestionBanner.h"
#include "HostText.h"
#include "LayoutCheck.h"
#include "MainBanners.h"
#include "MainMenuButton.h"
#include "MenuRow.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RailItem.h"
#include "RelayModel.h"
#include "SearchField.h"
#include "ShellParts.h"
#include "StandInApp.h"
#include "ViewStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Gives null when no entry has exactly this text, the ellipsis included. The test of the
// connection header's menu uses that null to see that an entry is gone.
QAction* find(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Looks through all descendants and passes over buttons hidden within the root, so a button with
// the same words on a part not shown is not taken. Visibility is judged relative to the root,
// which need not be on the screen itself.
QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisibleTo(root))
            return b;
    }
    return nullptr;
}

// Holds the application and the page built on it. A test first calls app.make(), then builds the
// page, then starts the hosts, and waits for what it expects, because account, connections and
// chats arrive through the event loop. The page gets plain pointers to the model, hub and account,
// so it has to be gone before they are.
class ChatsPageTest : public ::testing::Test {
protected:
    // The page goes first, while the model, hub and account it points to still exist.
    void TearDown() override { page.reset(); }

    // Needs app.make() before it. A second call replaces the page with a new one that reads the
    // stored settings again; the width test uses this to try several stored values. The hosts are
    // not started here, so a test can look at the page before anything is ready.
    void show(int width = 1100, int height = 720, ChatDetailView::Parts detail = {}) {
        page = std::make_unique<ChatsPage>(app.model.get(), &app.hub(), &app.account(),
                                           ShellParts::chatsPage(std::move(detail)));
        page->resize(width, height);
        page->show();
        settle();
    }

    // Lets the coalesced updates of the views run.
    static void settle(int ms = 50) {
        // The condition is never true, so the wait lasts its full time. Besides letting updates
        // run, this is how tests show that something does not happen.
        waitUntil([] { return false; }, ms);
    }

    // Gives false after 20 seconds without failing the test itself, so callers put it in
    // ASSERT_TRUE. The same holds for waitDetail().
    bool waitStatus(AccountStatus status) {
        return waitUntil([&] { return app.account().snapshot().status == status; }, 20000);
    }

    // The kind of detail follows from the account, the folders, the paired phones and the
    // selection. A change in one of them reaches the page later, so the kind is waited for and not
    // read once.
    bool waitDetail(ChatsPage::Detail kind) {
        return waitUntil([&] { return page->detailKind() == kind; }, 20000);
    }

    // Saves the page as it looks and checks it for layout faults.
    void grab(const QString& name) {
        // Gives late layout passes more time than usual, since a half-finished layout would be
        // reported as a fault. The name becomes the picture's file name, so two grabs with one
        // name would overwrite each other. Faults are expectations and let the test go on.
        settle(150);
        const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/chats-window/grabs");
        QDir().mkpath(dir);
        EXPECT_TRUE(page->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        const QStringList faults = layoutFaults(page.get());
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join('\n').toStdString();
    }

    // Taken afresh at each call, in the order shown. Positions move up when a banner goes, so
    // tests call this again after a dismissal and do not keep an older list.
    QList<QWidget*> banners() const { return page->column()->banners()->banners(); }

    // Waits until the stand-in host has had `count` answers to its questions.
    bool waitAnswers(int count, QJsonArray& answers) {
        // Asks the host again at each poll. A command that brings no value counts as an empty
        // list, so polling goes on until the time is up. The count must match exactly: more
        // answers than expected fail as well. On success the caller's array holds the answers of
        // the last poll.
        return waitUntil(
            [&] {
                answers = app.command(QStringLiteral("standin.prompts.answers"))
                              .value.value_or(QJsonValue())
                              .toArray();
                return answers.size() == count;
            },
            10000);
    }

    // The page with the shell's own detail and its composer, active, with the chats seeded.
    void showActiveWithChats(std::initializer_list<const char*> ids) {
        // The ASSERT lines end this function but not the test that called it, so callers wrap it
        // in ASSERT_NO_FATAL_FAILURE. It makes the application itself: a test that uses it does
        // not call app.make() or show().
        app.make(true);
        page =
            std::make_unique<ChatsPage>(app.model.get(), &app.hub(), &app.account(), ShellParts::chatsPage());
        page->resize(1100, 720);
        page->show();
        // Keyboard focus is given to widgets of the active window, so the tests that look at the
        // focus need the page to be active before they send a key.
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        ASSERT_TRUE(app.startReady());
        for (const char* id : ids)
            ASSERT_TRUE(
                app.seed(QString::fromLatin1(id), 2, QStringLiteral("Chat ") + QString::fromLatin1(id)));
        // Seeding puts the chats into the host; the list learns of them later. Tests go by row
        // numbers from here on, so the rows have to be complete first.
        ChatList* list = page->column()->list();
        ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == int(ids.size()); }));
    }
    // The composer's text field when one is shown.
    QWidget* composerText() const {
        // Looked up at each call, so it holds when the detail is replaced. It gives null without a
        // detail, without a composer in it, or while the composer is hidden, and callers check for
        // that before asking for the focus.
        QWidget* composer = page->detailView()
                                ? page->detailView()->findChild<QWidget*>(QStringLiteral("composerText"))
                                : nullptr;
        return composer && composer->isVisible() ? composer : nullptr;
    }
    // Words for failure messages: they say where the keyboard went instead of where it was
    // expected.
    static std::string focusName() {
        QWidget* w = QApplication::focusWidget();
        return w ? (w->objectName() + QLatin1Char(' ') + w->accessibleName()).toStdString()
                 : std::string("none");
    }

    // Declared before the page so that it is destroyed after it.
    StandInApp app;
    std::unique_ptr<ChatsPage> page;
};

} // namespace

TEST_F(ChatsPageTest, FoldersOnlyWithoutAFolderAsksForOne) {
    app.make(false);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::unsupported));
    // With an account service that is unsupported, the page works with folders alone. Without a
    // folder there is nothing to attach a phone to, so asking for the folder comes before the
    // pairing steps.
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::noConnection));
    EXPECT_EQ(page->column()->emptyHeadline(), QStringLiteral("No folder yet"));
    EXPECT_TRUE(button(page->column(), QStringLiteral("Choose folder\u2026")));
    EXPECT_TRUE(page->column()->linkButton()->isVisible());
    EXPECT_FALSE(page->column()->linkButton()->isEnabled()) << "no folder to link a phone to";
    grab(QStringLiteral("folders-only-no-folder"));

    // The detail's button chooses the main folder; the phone comes next.
    app.pick = app.folder(QStringLiteral("Projects/site"));
    QPushButton* choose = button(page->detailView(), QStringLiteral("Choose folder\u2026"));
    ASSERT_TRUE(choose);
    choose->click();
    ASSERT_EQ(app.panels.size(), 1);
    // The folder becomes a connection first; the detail then moves from asking for a folder to
    // asking for a phone, as no phone is paired yet.
    ASSERT_TRUE(waitUntil([&] { return !app.hub().connections().isEmpty(); }, 20000));
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::connectPhone));
}

TEST_F(ChatsPageTest, FoldersOnlyWithoutAPhoneShowsThePairingSteps) {
    app.make(true);
    show();
    EXPECT_EQ(page->detailKind(), ChatsPage::Detail::noChatSelected) << "the account is not known yet";
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::unsupported));
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::connectPhone));
    auto* view = qobject_cast<ConnectPhoneView*>(page->detailView());
    ASSERT_TRUE(view);
    // The stand-in has no relay: no code, no step that points at one, and where to choose one.
    ASSERT_TRUE(waitUntil([&] { return view->pairingState() == QStringLiteral("noRelay"); }));
    auto* why = view->findChild<QLabel*>(QStringLiteral("connectPhoneRelayText"));
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->text().contains(QStringLiteral("not connected to a Tevra relay")));
    // The steps carry their number at the beginning of their accessible name, so the third is
    // found by "3. " and not by its wording.
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (w->accessibleName().startsWith(QStringLiteral("3. "))) {
            EXPECT_FALSE(w->isVisibleTo(view)) << "no step points at a code that is not shown";
        }
    }
    grab(QStringLiteral("folders-only-connect-phone"));
    // What Tab reaches in the view is named for a screen reader.
    QList<QWidget*> stops = view->findChildren<QWidget*>();
    // findChildren() gives descendants without the view itself, which may take the keyboard too.
    // Widgets that are hidden, disabled or outside the Tab order are skipped below, since Tab does
    // not stop at them.
    stops.prepend(view);
    for (QWidget* w : stops) {
        if (!w->isVisibleTo(view->window()) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        EXPECT_TRUE(a && !a->text(QAccessible::Name).isEmpty())
            << "a Tab stop without a name: " << w->metaObject()->className() << " "
            << w->objectName().toStdString();
    }
    std::optional<NavigationPage> opened;
    // The signal arrives during the click below, so its value can be compared right after it
    // without a wait.
    QObject::connect(app.model.get(), &AppModel::settingsRequested, app.model.get(),
                     [&](std::optional<NavigationPage> p) { opened = p; });
    auto* open = view->findChild<QPushButton*>(QStringLiteral("connectPhoneOpenConnections"));
    ASSERT_TRUE(open);
    open->click();
    EXPECT_EQ(opened, NavigationPage::connections);

    // Once any folder reports a paired device, the chats come first.
    ASSERT_TRUE(app.command(QStringLiteral("standin.phones.pair"),
                            {QStringLiteral("p1"), QJsonObject{{"model", "Pixel"}, {"online", true}}})
                    .ok());
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::noChatSelected));
    grab(QStringLiteral("folders-only-no-chat-selected"));
}

TEST_F(ChatsPageTest, LoggedInWithoutProjects) {
    app.make(false, kLoggedIn);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedIn));
    // The same lack of a folder as in folders-only mode, but an account speaks of projects:
    // another detail, another headline and a second way on, by connecting a computer.
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::noProjects));
    EXPECT_EQ(page->column()->emptyHeadline(), QStringLiteral("No projects yet"));
    EXPECT_FALSE(page->column()->linkButton()->isVisible()) << "no link button outside folders-only mode";
    grab(QStringLiteral("account-no-projects"));

    QPushButton* add = button(page->detailView(), QStringLiteral("Add a folder\u2026"));
    QPushButton* computer = button(page->detailView(), QStringLiteral("Connect a computer\u2026"));
    ASSERT_TRUE(add && computer);
    EXPECT_LT(add->x(), computer->x());
    add->click();
    // The panel is recorded with its words, which is how the test knows what it asked without a
    // window being opened for it.
    ASSERT_EQ(app.panels.size(), 1);
    EXPECT_EQ(app.panels[0].prompt, QStringLiteral("Connect"));
    computer->click();
    // sheet() tells what the page has been asked to show, sheetDialog() is the window that shows
    // it. Closing the window has to clear the first, or the page would go on claiming an open
    // sheet.
    ASSERT_TRUE(page->sheet());
    EXPECT_EQ(page->sheet()->id(), QStringLiteral("connectComputer"));
    ASSERT_TRUE(page->sheetDialog());
    page->sheetDialog()->reject();
    EXPECT_FALSE(page->sheet()) << "a closed sheet clears the page's sheet";
}

TEST_F(ChatsPageTest, ASelectedChatWinsAndItsMenuSetsThePagesState) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::connectPhone));
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 4, QStringLiteral("Fix the login page")));
    ASSERT_TRUE(app.seed(QStringLiteral("s2"), 2, QStringLiteral("Release notes")));
    // A chat is known by its host and its session id together, since two folders may hold the same
    // session id.
    const ChatKey first{app.mainId(), QStringLiteral("s1")};
    ChatList* list = page->column()->list();
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 2; }));

    QMenu* menu = list->rowMenu(first);
    // Choosing Rename both selects the chat and marks it as being renamed, at once. The detail
    // follows later and is waited for. Until then the page shows the pairing steps, as no phone is
    // paired.
    find(menu, QStringLiteral("Rename\u2026"))->trigger();
    EXPECT_EQ(app.hub().selection(), first);
    EXPECT_EQ(page->renaming(), first);
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::chat)) << "a selected chat wins over the empty states";
    grab(QStringLiteral("folders-only-chat-selected"));
}

// Every folder's host shares the data folder: each keeps its own chats, and neither host's
// saving loses or copies the other's, through a restart of the application.
TEST_F(ChatsPageTest, TwoFoldersKeepTheirOwnChatsThroughARestart) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    const QString main = app.mainId();
    // Connections are known by the normalised path, so the plain path of the folder might not be
    // found when it is compared with an id.
    const QString second = FolderPath::normalize(app.folder(QStringLiteral("second folder")));
    ASSERT_TRUE(app.model->folders().addConnection(second));
    // A ready host has not necessarily sent its chats yet. Both are asked for, so that a count of
    // chats below is not taken from a list still on its way. An id the hub does not know counts as
    // not loaded.
    const auto loaded = [&](const QString& id) {
        const auto c = app.hub().connection(id);
        return app.hub().isReady(id) && c && c->chatsLoaded;
    };
    ASSERT_TRUE(waitUntil([&] { return loaded(main) && loaded(second); }, 20000));

    // A chat made, named and answered in a folder; its key.
    const auto chatIn = [&](const QString& id, const QString& title) -> std::optional<ChatKey> {
        // createChat() gives no key back. The new chat is recognised by the selection moving away
        // from what it was, which is nothing in the first call and the main folder's chat in the
        // second.
        const std::optional<ChatKey> before = app.hub().selection();
        app.hub().createChat(id, ChatAgentKind::claude);
        if (!waitUntil([&] { return app.hub().selection() && app.hub().selection() != before; }, 10000))
            return std::nullopt;
        const ChatKey key = *app.hub().selection();
        app.hub().rename(key, title);
        // userTyped() and send() take no key and act on the selected chat, so the selection must
        // have reached the new chat before this line.
        app.hub().userTyped(title + QStringLiteral(", please"));
        app.hub().send();
        // Two messages are the one sent and the host's reply to it. Waiting for both means the
        // host has finished with this chat before the next one is made. A timeout gives an empty
        // key, which the ASSERT below catches.
        if (!waitUntil([&] { return app.hub().summary(key) && app.hub().summary(key)->messageCount == 2; },
                       10000))
            return std::nullopt;
        return key;
    };
    const std::optional<ChatKey> inMain = chatIn(main, QStringLiteral("Main folder chat"));
    const std::optional<ChatKey> inSecond = chatIn(second, QStringLiteral("Second folder chat"));
    ASSERT_TRUE(inMain && inSecond);
    EXPECT_EQ(inMain->hostId, main);
    EXPECT_EQ(inSecond->hostId, second);
    // The main folder's host saves again after the second's chat exists.
    app.hub().select(*inMain);
    app.hub().userTyped(QStringLiteral("One more thing"));
    app.hub().send();
    // Two messages from before, one more sent and its reply make four. The second folder's chat
    // stays at two, so a mix-up of the stores would show in the counts.
    ASSERT_TRUE(waitUntil([&] { return app.hub().summary(*inMain)->messageCount == 4; }, 10000));

    // A line for each row holds host, session and title, so a chat that shows up under the wrong
    // folder differs from the expected text. The lines are sorted because the order of the rows is
    // not what is tested.
    const auto listed = [&] {
        QStringList out;
        for (const auto& r : page->column()->list()->model()->rows())
            out << r.key.hostId + QLatin1Char(' ') + r.key.sessionId + QLatin1Char(' ') + r.view.chat.title;
        out.sort();
        return out;
    };
    const QStringList expected{
        main + QLatin1Char(' ') + inMain->sessionId + QStringLiteral(" Main folder chat"),
        second + QLatin1Char(' ') + inSecond->sessionId + QStringLiteral(" Second folder chat")};
    auto sorted = expected;
    sorted.sort();
    ASSERT_TRUE(waitUntil([&] { return listed() == sorted; }, 10000)) << listed().join('\n').toStdString();
    // The list shows the chats of both folders together; these two lines check that each
    // connection has just its own.
    EXPECT_EQ(app.hub().connection(main)->chats.size(), 1);
    EXPECT_EQ(app.hub().connection(second)->chats.size(), 1);

    // The page was built on the model, hub and account that the restart replaces, so it is dropped
    // before and built again after it.
    page.reset();
    app.restart();
    show();
    ASSERT_TRUE(app.startReady());
    // The same conditions as at the first start. Without them the list could be compared while one
    // of the folders is still loading.
    ASSERT_TRUE(waitUntil([&] { return loaded(main) && loaded(second); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return listed() == sorted; }, 10000)) << listed().join('\n').toStdString();
    EXPECT_EQ(app.hub().summary(*inMain)->messageCount, 4) << "nothing of either chat is lost";
    EXPECT_EQ(app.hub().summary(*inSecond)->messageCount, 2);
}

// The one store older stand-ins shared goes to one folder only; a store that cannot be read
// is kept aside, never written over.
TEST_F(ChatsPageTest, AnOlderSharedStoreGoesToOneFolderAndAnUnreadableOneIsKept) {
    // Written before app.make(), so that the first host finds the old store when it starts.
    // Nothing has run in this data folder yet, hence the mkpath().
    const QString data = app.place.profile.hostDataURL;
    QDir().mkpath(data);
    {
        const QJsonObject message{{"id", "m0"},
                                  {"role", "user"},
                                  {"text", "Kept from before"},
                                  {"createdAt", 1000.0},
                                  {"updatedAt", 1000.0}};
        const QJsonObject chat{{"sessionId", "legacy1"}, {"agentType", "claude"},
                               {"title", "From before"}, {"createdAt", 1000.0},
                               {"updatedAt", 1000.0},    {"messages", QJsonArray{message}}};
        // The file is closed at the end of this block, which brings its contents to the disk
        // before a host is started to read them.
        QFile f(data + "/chats.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QJsonDocument(QJsonObject{{"storeId", "old-store"}, {"chats", QJsonObject{{"legacy1", chat}}}})
                .toJson());
    }
    app.make(true);
    ASSERT_TRUE(app.startReady());
    const QString main = app.mainId();
    // The main folder is the only one at this start, so its host takes the old store over. The
    // second folder is added after that and must find nothing left to take.
    ASSERT_TRUE(waitUntil([&] { return app.hub().summary(ChatKey{main, "legacy1"}).has_value(); }, 10000));
    // The preview is made from the last message, and "You: " comes from its role, user. It shows
    // that the messages came over and not just the title.
    EXPECT_EQ(app.hub().summary(ChatKey{main, "legacy1"})->preview, QStringLiteral("You: Kept from before"));
    const QString second = FolderPath::normalize(app.folder(QStringLiteral("second folder")));
    ASSERT_TRUE(app.model->folders().addConnection(second));
    ASSERT_TRUE(waitUntil(
        [&] { return app.hub().connection(second) && app.hub().connection(second)->chatsLoaded; }, 20000));
    EXPECT_TRUE(app.hub().connection(second)->chats.isEmpty()) << "the older store went to one folder";
    EXPECT_FALSE(QFile::exists(data + "/chats.json"));

    // The host names its store file itself, so it is asked while it still runs; after the shutdown
    // nobody could answer.
    const CallResult store = app.command(QStringLiteral("standin.chats.store"));
    ASSERT_TRUE(store.ok());
    const QString file = data + QLatin1Char('/') + store.value->toObject().value("file").toString();
    // The host has to be gone before its file is damaged, or a late save could put a whole store
    // in its place.
    app.model->shutdown();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // JSON that breaks off inside a string: the file exists and has contents but cannot be
        // parsed. An empty or absent file would be another case.
        f.write("{\"storeId\": \"cut off");
    }
    app.restart();
    ASSERT_TRUE(app.startReady());
    // The chats count as loaded although the store was unreadable: the host goes on with an empty
    // list and does not stay down.
    ASSERT_TRUE(waitUntil(
        [&] { return app.hub().connection(main) && app.hub().connection(main)->chatsLoaded; }, 20000));
    EXPECT_TRUE(app.hub().connection(main)->chats.isEmpty());
    // The end of the name is left open by the pattern. Exactly one such file is expected, and its
    // bytes must be those written above, which shows that it was moved aside and not rewritten.
    const QStringList aside =
        QDir(data).entryList({QFileInfo(file).fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(data + QLatin1Char('/') + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"storeId\": \"cut off"));
}

TEST_F(ChatsPageTest, TheListWidthIsClampedForDrawingAndStoredByTheHandle) {
    app.make(true);
    struct Case {
        std::optional<double> stored;
        int drawn;
    };
    // Nothing stored gives 300, 100 is raised to 240, 900 is lowered to 460 and 350 stays. Each
    // round builds a new page, because the stored width is read from the settings.
    // storedListWidth() still gives 100 or 900, so drawing does not change what is stored.
    for (const Case& c : QList<Case>{{std::nullopt, 300}, {100, 240}, {900, 460}, {350, 350}}) {
        if (c.stored)
            app.prefs->setValue(ChatsPage::listWidthKey(), *c.stored);
        else
            app.prefs->remove(ChatsPage::listWidthKey());
        show();
        EXPECT_EQ(page->column()->width(), c.drawn);
        EXPECT_EQ(page->storedListWidth(), c.stored.value_or(300)) << "the clamp is for drawing only";
    }
    // Text in the place of a number can come from a settings file, and must not turn into a width
    // of zero, which the clamp would draw as 240.
    app.prefs->setValue(ChatsPage::listWidthKey(), QStringLiteral("wide"));
    show();
    EXPECT_EQ(page->column()->width(), 300) << "a stored value that is no number counts as none";

    // A drag measures from the width it began with, and stays within 240...460.
    app.prefs->remove(ChatsPage::listWidthKey());
    show();
    // The line itself is thin, so the mouse is taken by a wider strip laid over it. The allowance
    // of one pixel is for the rounding of the two centres.
    QWidget* strip = page->resizeHandle()->hitArea();
    ASSERT_TRUE(strip);
    const QRect onHandle = page->resizeHandle()->geometry();
    EXPECT_TRUE(strip->geometry().contains(onHandle.center())) << "the strip lies over the line";
    EXPECT_LE(std::abs(strip->geometry().center().x() - onHandle.center().x()), 1);
    EXPECT_EQ(strip->width(), 8);
    // The middle of the eight pixels, in the strip's own coordinates.
    const QPoint at(4, strip->height() / 2);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    QTest::mouseMove(strip, at + QPoint(20, 0));
    // The width is measured from the press and not added up move by move: 300 + 50 = 350, although
    // a move by 20 came before. The next moves would give 300 + 500 = 800 and 300 - 500 = -200,
    // and are held at 460 and 240. Unlike a value put into the settings directly, the one the
    // handle stores is clamped already.
    QTest::mouseMove(strip, at + QPoint(50, 0));
    EXPECT_EQ(app.prefs->value(ChatsPage::listWidthKey()).toDouble(), 350);
    EXPECT_EQ(page->column()->width(), 350);
    QTest::mouseMove(strip, at + QPoint(500, 0));
    EXPECT_EQ(app.prefs->value(ChatsPage::listWidthKey()).toDouble(), 460);
    QTest::mouseMove(strip, at + QPoint(-500, 0));
    EXPECT_EQ(app.prefs->value(ChatsPage::listWidthKey()).toDouble(), 240);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, at + QPoint(-500, 0));
    // The starting width is forgotten on release, so that the next drag measures from the width it
    // finds.
    EXPECT_FALSE(page->resizeHandle()->dragStart());
}

TEST_F(ChatsPageTest, AStoredFilterOfAMissingFolderShowsAllChats) {
    app.make(true);
    // Stored before the page is built, as a setting left from an earlier run would be.
    app.prefs->setValue(ChatFilter::storageKey(), QStringLiteral("/gone/folder"));
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 1, QStringLiteral("One")));
    EXPECT_TRUE(page->rail()->allItem()->isChecked());
    EXPECT_EQ(page->column()->filter(), ChatFilter::all());
    EXPECT_FALSE(page->column()->list()->header());
    // Showing all chats in the place of the absent folder does not overwrite the setting; it
    // changes when an item is picked, as below.
    EXPECT_EQ(app.prefs->value(ChatFilter::storageKey()).toString(), QStringLiteral("/gone/folder"));

    RailItem* main = page->rail()->item(app.mainId());
    ASSERT_TRUE(main);
    // A click changes the setting, the column's filter and the header together, so no wait stands
    // between it and the checks. The header belongs to a single connection and is absent while all
    // chats are shown.
    QTest::mouseClick(main, Qt::LeftButton);
    EXPECT_EQ(app.prefs->value(ChatFilter::storageKey()).toString(), app.mainId());
    EXPECT_EQ(page->column()->filter(), ChatFilter::connection(app.mainId()));
    ASSERT_TRUE(page->column()->list()->header());
    EXPECT_TRUE(main->isChecked());
    grab(QStringLiteral("folders-only-one-folder"));

    // To a screen reader the items are page tabs, the shown one selected, and a press picks one.
    QAccessibleInterface* all = QAccessible::queryAccessibleInterface(page->rail()->allItem());
    QAccessibleInterface* folder = QAccessible::queryAccessibleInterface(main);
    ASSERT_TRUE(all && folder);
    EXPECT_EQ(folder->role(), QAccessible::PageTab);
    EXPECT_TRUE(folder->state().selected);
    // The button behind the item is checked, but a page tab is reported as selected instead.
    // Reporting both would have it read out twice.
    EXPECT_FALSE(folder->state().checked);
    EXPECT_FALSE(all->state().selected);
    ASSERT_TRUE(all->actionInterface());
    // Presses the item as a screen reader does, without the mouse. The interfaces got above read
    // the state when asked, so they show the change without being fetched again.
    all->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page->column()->filter(), ChatFilter::all());
    EXPECT_TRUE(all->state().selected);
    EXPECT_FALSE(folder->state().selected);
}

TEST_F(ChatsPageTest, MenusFollowTheAccountAndTheHostsReadiness) {
    app.make(true, kLoggedIn);
    show();
    ComposeMenu* compose = page->column()->compose();
    EXPECT_FALSE(compose->isEnabled()) << "nothing is ready yet";
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedIn));
    // The account can be known before a host is ready, so this is a wait of its own. The button
    // depends on a host that can take a new chat.
    ASSERT_TRUE(waitUntil([&] { return compose->isEnabled(); }));
    EXPECT_EQ(compose->objectName(), QStringLiteral("composeChat"));

    MainMenuButton* menu = page->column()->mainMenu();
    // An entry without a value means settings were asked for without naming a page; the list's
    // length tells that from no request at all.
    QList<std::optional<NavigationPage>> settings;
    QObject::connect(app.model.get(), &AppModel::settingsRequested,
                     [&](std::optional<NavigationPage> p) { settings.append(p); });
    // Opened again before each row, as choosing a row puts the menu away. What a row does is
    // waited for, since it may come after the click has returned.
    menu->setOpen(true);
    // The log out row belongs to an account that is logged in, which is why the status was waited
    // for first.
    ASSERT_TRUE(menu->row(QStringLiteral("menuLogout")));
    ASSERT_TRUE(menu->row(QStringLiteral("menuConnectComputer"))->isEnabled());
    QWidget* account = menu->popover()->findChild<QWidget*>(QStringLiteral("menuAccount"));
    ASSERT_TRUE(account);
    // Name and address are read out as one, so a screen reader does not need two stops for the
    // account.
    EXPECT_EQ(account->accessibleName(), QStringLiteral("Ada Lovelace, ada@example.org"));

    QTest::mouseClick(menu->row(QStringLiteral("menuSettings")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return settings.size() == 1; }, 2000));
    EXPECT_FALSE(settings[0]) << "no page named";

    menu->setOpen(true);
    QTest::mouseClick(menu->row(QStringLiteral("menuLogout")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->sheet().has_value(); }, 2000));
    EXPECT_EQ(page->sheet()->id(), QStringLiteral("logout"));
    EXPECT_EQ(app.account().snapshot().status, AccountStatus::loggedIn) << "only the sheet logs out";
    page->sheetDialog()->reject();

    menu->setOpen(true);
    QTest::mouseClick(menu->row(QStringLiteral("menuNewConnection")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.panels.size() == 1; }, 2000));
    EXPECT_EQ(app.panels[0].message, QStringLiteral("Choose a folder to work on from your phones."));
}

TEST_F(ChatsPageTest, BannersComeInTheirOrderWithTheirWords) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    EXPECT_TRUE(banners().isEmpty()) << "nothing needs attention";

    // Two kinds of question: a confirmation shows up as a banner that leads elsewhere for review,
    // while the message below, which is not modal, is answered in its own banner.
    ASSERT_TRUE(app.command(QStringLiteral("standin.prompts.ask"),
                            {QStringLiteral("confirm"), QJsonObject{{"message", "Run the migration?"}}})
                    .ok());
    ASSERT_TRUE(app.command(QStringLiteral("standin.prompts.ask"),
                            {QStringLiteral("message"), QJsonObject{{"message", "Keep the old branch?"},
                                                                    {"items", QJsonArray{"Keep", "Delete"}},
                                                                    {"modal", false}}})
                    .ok());
    // Six notices for a page that shows five, so that the oldest, "Notice 1", has to give way.
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(app.command(QStringLiteral("standin.notify"),
                                {QStringLiteral("window/showMessage"),
                                 QJsonObject{{"severity", "warning"},
                                             {"message", QStringLiteral("Notice %1").arg(i)}}})
                        .ok());
    }
    // An http address is refused for a relay, which calls up the relay banner. The two calls after
    // it fail as well and leave a folder error and a notice of the hub, which share one banner.
    app.model->relay().setCustomRelay(QStringLiteral("http://relay.example.org"));
    app.model->relay().setRelay();
    app.model->folders().addConnection(QStringLiteral("/no/such/folder"));
    app.hub().createChat(QStringLiteral("/not/attached"), ChatAgentKind::claude);
    // One decision, one question, five of the six notices, the relay and one error: nine in all.
    // Two errors are pending, but the second waits behind the first.
    ASSERT_TRUE(waitUntil([&] { return banners().size() == 1 + 1 + 5 + 1 + 1; }, 10000));
    settle();

    // Positions in this list are 0 for the decision, 1 for the question, 2 to 6 for the notices, 7
    // for the relay and 8 for the error.
    const QList<QWidget*> shown = banners();
    auto* decision = qobject_cast<Banner*>(shown[0]);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->text(), QStringLiteral("An agent is waiting for your decision."));
    EXPECT_EQ(decision->actionButton()->text(), QStringLiteral("Review"));
    // A decision cannot be waved away: the agent waits until it is answered. Notices can, as
    // nothing depends on them.
    EXPECT_FALSE(decision->dismissButton());
    auto* question = qobject_cast<HostQuestionBanner*>(shown[1]);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->headText(), QStringLiteral("Keep the old branch?"));
    ASSERT_EQ(question->choiceButtons().size(), 2);
    EXPECT_EQ(question->choiceButtons()[1]->text(), QStringLiteral("Delete"));
    for (int i = 0; i < 5; ++i) {
        auto* notice = qobject_cast<Banner*>(shown[2 + i]);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text(), QStringLiteral("Notice %1").arg(i + 2)) << "the last five, oldest first";
        EXPECT_TRUE(notice->dismissButton());
    }
    auto* relay = qobject_cast<Banner*>(shown[7]);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->text(), QStringLiteral("Relay URL must use ws:// or wss://"));
    EXPECT_EQ(relay->actionButton()->text(), QStringLiteral("Relay\u2026"));
    EXPECT_EQ(relay->tint(), ViewStyle::red());
    auto* error = qobject_cast<Banner*>(shown[8]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), QStringLiteral("Choose an existing folder.")) << "the folder error comes first";
    grab(QStringLiteral("banners"));

    // Dismissing the error clears all three sources: nothing shows up behind it.
    ASSERT_TRUE(app.hub().notice());
    error->dismissButton()->click();
    ASSERT_TRUE(waitUntil([&] { return banners().size() == 8; }));
    EXPECT_FALSE(app.model->folders().folderError());
    EXPECT_FALSE(app.hub().notice());

    // A notice goes on its own; the question's buttons answer the host.
    qobject_cast<Banner*>(banners()[2])->dismissButton()->click();
    ASSERT_TRUE(waitUntil([&] { return banners().size() == 7; }));
    EXPECT_EQ(qobject_cast<Banner*>(banners()[2])->text(), QStringLiteral("Notice 3"));
    qobject_cast<HostQuestionBanner*>(banners()[1])->choiceButtons()[1]->click();
    QJsonArray answers;
    ASSERT_TRUE(waitAnswers(1, answers));
    // The answer is the place of the chosen item, counted from zero: "Delete" is the second of two
    // and gives 1.
    EXPECT_EQ(answers[0].toObject().value("result"), QJsonValue(1));

    QList<std::optional<NavigationPage>> settings;
    QObject::connect(app.model.get(), &AppModel::settingsRequested,
                     [&](std::optional<NavigationPage> p) { settings.append(p); });
    // Review both moves the model's selection to the permissions page and asks for the settings
    // window, since a changed selection alone would not bring the window up.
    qobject_cast<Banner*>(banners()[0])->actionButton()->click();
    EXPECT_EQ(app.model->selection(), NavigationPage::permissions);
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0], NavigationPage::permissions);
}

TEST_F(ChatsPageTest, ManyQuestionsScrollAboveTheListAndEveryAnswerFitsTheColumn) {
    app.make(true);
    show(1100, 720);
    ASSERT_TRUE(app.startReady());
    // Gives the result back instead of asserting here, so that a refused question is reported at
    // the line that asked it. The questions are not modal, which lets them be answered in their
    // banners.
    const auto ask = [&](const QString& message, const QJsonArray& items) {
        return app
            .command(QStringLiteral("standin.prompts.ask"),
                     {QStringLiteral("message"),
                      QJsonObject{{"message", message}, {"items", items}, {"modal", false}}})
            .ok();
    };
    QJsonArray many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("Branch %1").arg(i));
    ASSERT_TRUE(ask(QStringLiteral("Which branch?"), many));
    // The 400 letters have no place to break, so this title cannot be made to fit by wrapping. The
    // ampersand is there because Qt takes one in a button's text as the mark of a shortcut key;
    // the accessible name and tool tip must still have it.
    const QString longest = QStringLiteral("Overwrite ") + QString(400, u'x') + QStringLiteral(" & go on");
    // 170 characters with one space among them: the head text has to break inside the path to stay
    // within the column.
    const QString path = QStringLiteral("Replace /srv/") + QString(150, u'p') + QStringLiteral("/cache?");
    ASSERT_TRUE(ask(path, {longest, QStringLiteral("Stop")}));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(ask(QStringLiteral("Question %1").arg(i), {"Yes", "No"}));
    // The forty branches, the long path and twenty short questions.
    ASSERT_TRUE(waitUntil([&] { return banners().size() == 22; }, 20000));
    settle(200);

    // The page keeps the window's height, the banners at most half the column, the list the rest.
    MainBanners* stack = page->column()->banners();
    // A stack of banners with its full height as a minimum would push the window taller. These
    // checks show that neither the height nor the minimum has grown.
    EXPECT_EQ(page->height(), 720);
    EXPECT_LE(page->minimumSizeHint().height(), 720);
    // One pixel more is allowed for halving an odd height. The lower bound below keeps the banners
    // from being squeezed to nothing.
    EXPECT_LE(stack->height(), page->column()->height() / 2 + 1);
    EXPECT_GE(stack->height(), 100);
    QWidget* list = page->column()->list();
    // The list is not necessarily a direct child of the column, so its corner is mapped before it
    // is compared with the banners' lower edge.
    EXPECT_GE(list->mapTo(page->column(), QPoint(0, 0)).y(), stack->geometry().bottom());

    // Forty answers wrap onto several lines, each at its full width inside the banner.
    auto* branches = qobject_cast<HostQuestionBanner*>(banners()[0]);
    ASSERT_TRUE(branches);
    const QList<QPushButton*> choices = branches->choiceButtons();
    ASSERT_EQ(choices.size(), 40);
    // Collects the distinct upper edges of the buttons, so its size is the number of lines they
    // wrap onto.
    QSet<int> lines;
    for (QPushButton* b : choices) {
        const QRect inBanner(b->mapTo(branches, QPoint(0, 0)), b->size());
        EXPECT_TRUE(branches->rect().contains(inBanner)) << b->text().toStdString();
        // A button narrower than its size hint would have its words cut, and the titles here are
        // short enough to be shown whole.
        EXPECT_EQ(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_EQ(b->text(), b->accessibleName());
        lines.insert(inBanner.y());
    }
    EXPECT_GE(lines.size(), 4);

    // A title wider than the column is cut short; the whole of it stays readable and answers.
    auto* goOn = qobject_cast<HostQuestionBanner*>(banners()[1]);
    ASSERT_TRUE(goOn);
    // The first answer is the long one. What is cut is the drawn text alone: the accessible name
    // and the tool tip keep the whole title.
    QPushButton* overwrite = goOn->choiceButtons()[0];
    EXPECT_LE(overwrite->width(), goOn->width());
    EXPECT_TRUE(overwrite->text().endsWith(QChar(0x2026))) << overwrite->text().toStdString();
    EXPECT_EQ(overwrite->accessibleName(), longest);
    EXPECT_EQ(overwrite->toolTip(), longest);
    EXPECT_EQ(goOn->choiceButtons()[1]->text(), QStringLiteral("Stop"));
    EXPECT_EQ(goOn->headText(), path);
    // The head is the first label in the banner. Its height is measured in lines, which holds
    // whatever font the machine has.
    const QSize head = goOn->findChild<QLabel*>()->size();
    EXPECT_GE(head.height(), 3 * goOn->fontMetrics().lineSpacing()) << "the path goes on in more lines";
    // "Stop" fits, so it has no tool tip; one that repeats the words on the button would add
    // nothing.
    EXPECT_TRUE(goOn->choiceButtons()[1]->toolTip().isEmpty());
    grab(QStringLiteral("many-questions"));

    // Tab through the banners: each answer it reaches is scrolled into sight.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // Starts at the first branch and presses Tab until the focus leaves the banners. The bound of
    // 80 ends the loop if it does not leave. Keys go to the widget that has the focus at that
    // moment, as a real key would.
    choices[0]->setFocus(Qt::TabFocusReason);
    QWidget* viewport = stack->findChild<QScrollArea*>()->viewport();
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        if (!stack->isAncestorOf(focus))
            break;
        // Mapped into the scroll area's viewport, where a button that is scrolled away lies
        // outside the rectangle. It must lie inside entirely, not just touch it.
        const QRect seen(focus->mapTo(viewport, QPoint(0, 0)), focus->size());
        EXPECT_TRUE(viewport->rect().contains(seen)) << focusName();
    }

    // The last question's answer reaches the host like any other.
    auto* last = qobject_cast<HostQuestionBanner*>(banners().back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->headText(), QStringLiteral("Question 19"));
    last->choiceButtons()[1]->click();
    QJsonArray answers;
    ASSERT_TRUE(waitAnswers(1, answers));
    EXPECT_EQ(answers[0].toObject().value("params").toObject().value("message"),
              QStringLiteral("Question 19"));
    EXPECT_EQ(answers[0].toObject().value("result"), QJsonValue(1));
}

TEST_F(ChatsPageTest, AHugeNoticeIsShownCutShortAndScrollsAboveTheList) {
    app.make(true);
    show(1100, 720);
    ASSERT_TRUE(app.startReady());
    QString huge = QStringLiteral("Build failed:");
    // Each round adds six characters, so the notice has 13 + 600'000 of them, far more than a
    // label could lay out in reasonable time.
    for (int i = 0; i < 100'000; ++i)
        huge += QStringLiteral(" line%1").arg(i % 10);
    ASSERT_TRUE(app.command(QStringLiteral("standin.notify"),
                            {QStringLiteral("window/showMessage"),
                             QJsonObject{{"severity", "warning"}, {"message", huge}}})
                    .ok());
    ASSERT_TRUE(waitUntil([&] { return banners().size() == 1; }, 20000));
    auto* notice = qobject_cast<Banner*>(banners()[0]);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), huge) << "the banner knows the whole notice";
    QString shown;
    // The label is found by its opening words, which shortening leaves in place. The banner's
    // text() is the whole notice, while the label holds what HostText makes of it.
    for (QLabel* l : notice->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Build failed:")))
            shown = l->text();
    EXPECT_EQ(shown, HostText::shortened(huge));
    MainBanners* stack = page->column()->banners();
    EXPECT_LE(stack->height(), page->column()->height() / 2 + 1) << "it scrolls above the list";
    // The beginning is enough to recognise the line, so the check does not depend on how much of a
    // long line the log keeps.
    const QStringList log = app.model->diagnostics().lines();
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [&](const QString& l) {
        return l.contains(huge.left(200));
    })) << "the log has it as it has every line";
    grab(QStringLiteral("huge-notice"));
}

TEST_F(ChatsPageTest, AStoppedHostSaysWhyAndRetries) {
    app.make(true, QJsonObject{{"crashAtStart", 3}});
    show();
    // Starts without waiting for readiness, unlike startReady(): this host goes down at its start,
    // and the failed state is what is waited for.
    app.model->start();
    ASSERT_TRUE(waitUntil([&] { return app.model->host().runtimeState().isFailed(); }, 30000));
    // The state changes in the model first, and the banner follows in a later turn of the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return !banners().isEmpty(); }));
    auto* stopped = qobject_cast<Banner*>(banners()[0]);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text(), app.model->host().runtimeState().message) << "one sentence, said once";
    EXPECT_TRUE(stopped->text().startsWith(QStringLiteral("Tevra stopped unexpectedly")));
    EXPECT_EQ(stopped->actionButton()->text(), QStringLiteral("Retry"));
    EXPECT_EQ(stopped->tint(), ViewStyle::red());
    grab(QStringLiteral("host-stopped"));

    // Takes the crash away before the button is pressed, so that the host started by Retry can
    // come up. The banner must then go by itself.
    app.place.controls({});
    stopped->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return app.model->host().runtimeState().isReady(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return banners().isEmpty(); }));
}

// The host dies under a message being sent: the bubble says it is restarting and offers Retry,
// the banner says it in one sentence, and the bubble's Retry, on the thread and composer the
// shell builds, sends the message once the host is back.
TEST_F(ChatsPageTest, AHostKilledWhileSendingOffersRetryThatWorksOnceItIsBack) {
    app.make(true);
    // Built with the shell's own thread and composer, since the button pressed below belongs to a
    // message in the thread.
    show(1100, 720, ShellParts::chatDetail());
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 2, QStringLiteral("Login page")));
    const ChatKey key{app.mainId(), QStringLiteral("s1")};
    app.hub().select(key);
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::chat));
    // The host takes the message but does not answer it, which keeps the sending open until the
    // host is ended.
    ASSERT_TRUE(app.command(QStringLiteral("standin.chats.script"),
                            {QStringLiteral("tevra.desktop.sendMessage"), QJsonObject{{"stall", true}}})
                    .ok());
    app.hub().userTyped(QStringLiteral("Fix the header"));
    app.hub().send();
    // The message must have reached the host before it exits. Ended earlier, the host would fail a
    // message not yet on its way, which is another case.
    ASSERT_TRUE(
        waitUntil([&] { return !app.received(QStringLiteral("tevra.desktop.sendMessage")).isEmpty(); }));
    ASSERT_TRUE(app.command(QStringLiteral("standin.exit"), {1}).ok());

    // Finds the first failed message in the thread shown and returns a copy, so the result stays
    // valid when the thread changes. Without a thread there is none.
    const auto failed = [&]() -> std::optional<ChatMessage> {
        if (!app.hub().thread())
            return std::nullopt;
        for (const ChatMessage& m : app.hub().thread()->messages())
            if (m.isFailed())
                return m;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return failed().has_value(); }, 10000));
    EXPECT_EQ(failed()->error(),
              QStringLiteral("Tevra stopped while sending and is restarting. Retry once it is back."));
    EXPECT_EQ(failed()->text, QStringLiteral("Fix the header"));
    // Searched for at each use, because the thread may rebuild its bubbles while the host goes
    // down and comes back; a kept pointer could be to a button that is gone.
    const auto retryButton = [&]() -> QPushButton* {
        for (QPushButton* b : page->findChildren<QPushButton*>(QStringLiteral("retry")))
            if (b->isVisibleTo(page.get()))
                return b;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return retryButton() != nullptr; }));
    // The supervisor sees the exit and waits a moment before it starts the host again.
    ASSERT_TRUE(waitUntil([&] { return app.model->host().runtimeState().isFailed(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !banners().isEmpty(); }));
    auto* stopped = qobject_cast<Banner*>(banners()[0]);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->text(), QStringLiteral("Tevra stopped unexpectedly; restarting."));
    EXPECT_TRUE(retryButton());
    grab(QStringLiteral("host-restarting-after-a-failed-send"));
    // Pressed before the host is back, it says so and keeps the bubble for a later retry.
    if (!app.hub().isReady(app.mainId())) {
        // The host may be back already, depending on timing, so this part runs just when it is
        // still down.
        QTest::mouseClick(retryButton(), Qt::LeftButton);
        EXPECT_TRUE(failed().has_value()) << "nothing the user wrote is lost";
        EXPECT_TRUE(app.hub().notice().value_or(QString()).contains(QStringLiteral("is not running yet")));
    }

    ASSERT_TRUE(waitUntil([&] { return app.model->host().runtimeState().isReady(); }, 20000));
    // The host being ready and the hub having its folder ready are two steps. A retry between them
    // would be turned down as above.
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(app.mainId()); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return retryButton() != nullptr; }))
        << "the failed bubble stays for its retry";
    QPushButton* retry = retryButton();
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    const auto messages = [&] {
        QStringList out;
        for (const ChatMessage& m : app.hub().thread()->messages())
            out << m.id + QLatin1Char(' ') + m.text + QLatin1Char(' ') + m.error().value_or(QString());
        return out.join('\n').toStdString();
    };
    // Two seeded messages, the one retried and its reply make four. A retry that added a new
    // message and left the failed one would give five.
    ASSERT_TRUE(waitUntil(
        [&] { return app.hub().thread() && !failed() && app.hub().thread()->messages().size() == 4; }, 10000))
        << messages();
    EXPECT_EQ(app.hub().thread()->messages()[2].text, QStringLiteral("Fix the header"));
    EXPECT_EQ(app.hub().thread()->messages()[3].text,
              QStringLiteral("Stand-in host received: Fix the header"));
    // The host keeps this count and starts anew with each process, so the send that stalled in the
    // ended one is not in it.
    EXPECT_EQ(app.received(QStringLiteral("tevra.desktop.sendMessage")).size(), 1)
        << "sent once by the new host";
}

TEST_F(ChatsPageTest, EachQuestionKeepsItsOwnAnswerAndASecretIsHidden) {
    app.make(true);
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.prompts.ask"),
                    {QStringLiteral("input"), QJsonObject{{"prompt", "Name?"}, {"placeHolder", "Your name"}}})
            .ok());
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.prompts.ask"),
                    {QStringLiteral("input"), QJsonObject{{"prompt", "Password?"}, {"password", true}}})
            .ok());
    // Both questions have to be pending together, otherwise there would be no second one for a
    // text to get mixed up with.
    ASSERT_TRUE(waitUntil([&] { return app.model->prompts().pendingApprovals().size() == 2; }, 10000));
    const QList<PendingApproval> asked = app.model->prompts().pendingApprovals();
    // Two banners made straight on the prompts model, without a page around them. They share the
    // model, so what keeps their texts apart is the question each was given.
    HostQuestionBanner name(&app.model->prompts(), asked[0]);
    HostQuestionBanner secret(&app.model->prompts(), asked[1]);
    name.show();
    secret.show();
    ASSERT_TRUE(name.field() && secret.field());
    EXPECT_EQ(name.field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(name.field()->placeholderText(), QStringLiteral("Your name"));
    EXPECT_EQ(secret.field()->echoMode(), QLineEdit::Password);
    ASSERT_EQ(secret.choiceButtons().size(), 2);
    EXPECT_EQ(secret.choiceButtons()[0]->text(), QStringLiteral("OK"));
    EXPECT_EQ(secret.choiceButtons()[1]->text(), QStringLiteral("Cancel"));

    // Typed and answered in the opposite order to the asking, so that a text kept by position and
    // not by question would end up with the wrong one.
    QTest::keyClicks(secret.field(), QStringLiteral("s3cret"));
    QTest::keyClicks(name.field(), QStringLiteral("Ada"));
    EXPECT_EQ(secret.field()->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(name.field()->text(), QStringLiteral("Ada")) << "one question's text never shows in another";
    // What is typed goes into the model under the question's id as it is typed, before OK is
    // pressed.
    EXPECT_EQ(app.model->prompts().input(asked[1].promptId), QStringLiteral("s3cret"));

    secret.choiceButtons()[0]->click();
    name.choiceButtons()[0]->click();
    QJsonArray answers;
    ASSERT_TRUE(waitAnswers(2, answers));
    // Answers are listed as they came in, the second question's first. Sorting them by ticket ties
    // each to its question: ticket 1 asked for the name, ticket 2 for the password.
    QMap<int, QJsonValue> byTicket;
    for (const QJsonValue& a : answers)
        byTicket.insert(a.toObject().value("ticket").toInt(), a.toObject().value("result"));
    EXPECT_EQ(byTicket.value(1), QJsonValue("Ada"));
    EXPECT_EQ(byTicket.value(2), QJsonValue("s3cret")) << "each host gets its own question's answer";
}

TEST_F(ChatsPageTest, TheConnectionHeadersMoreMenuAndTheRemoveConfirmation) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::unsupported));
    ASSERT_TRUE(app.model->folders().addConnection(app.folder(QStringLiteral("Site"))));
    ASSERT_TRUE(waitUntil([&] { return app.hub().connections().size() == 2; }, 20000));
    // The main folder comes first, so the added one is at place 1. An added folder can be removed,
    // which the menu below shows.
    const QString site = app.hub().connections()[1].id;
    // The rail draws a change of the connections in the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return page->rail()->item(site) != nullptr; }));
    RailItem* item = page->rail()->item(site);
    QTest::mouseClick(item, Qt::LeftButton);
    ConnectionHeaderView* header = page->column()->list()->header();
    ASSERT_TRUE(header);
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(site); }, 20000));
    // Restart is offered while the host is not ready. The header may be replaced when the host's
    // state changes, so the condition asks the column for it at each poll, and the pointer is
    // taken again after it.
    ASSERT_TRUE(waitUntil([&] { return !find(page->column()->list()->header()->moreMenu(), "Restart"); }));
    header = page->column()->list()->header();
    QStringList titles;
    // Separators are written as "--", so their place in the menu is compared along with the words.
    for (QAction* a : header->moreMenu()->actions())
        titles << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(titles, (QStringList{"Devices\u2026", "Link a phone\u2026", "Show in File Manager", "--",
                                   "Remove connection\u2026"}));
    grab(QStringLiteral("folders-only-extra-folder"));

    find(header->moreMenu(), QStringLiteral("Devices\u2026"))->trigger();
    ASSERT_TRUE(page->sheet());
    // A sheet's id is its kind and the connection it is for, so this also shows that the menu
    // passed on the right folder.
    EXPECT_EQ(page->sheet()->id(), QStringLiteral("phones:") + site);
    find(header->moreMenu(), QStringLiteral("Link a phone\u2026"))->trigger();
    EXPECT_EQ(page->sheet()->id(), QStringLiteral("link:") + site) << "another sheet replaces the one shown";
    page->sheetDialog()->reject();

    // Cancel: nothing is removed.
    find(header->moreMenu(), QStringLiteral("Remove connection\u2026"))->trigger();
    ASSERT_TRUE(page->removeDialog());
    EXPECT_EQ(page->removeDialog()->text(), QStringLiteral("Remove this connection?"));
    EXPECT_EQ(
        page->removeDialog()->informativeText(),
        QStringLiteral(
            "Tevra stops working on Site from this computer. The folder and its files stay; your phones "
            "keep it in their list until you remove it there."));
    button(page->removeDialog(), QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(page->removing());
    // A removal would reach the hub later, so the count is taken after a while; taken at once, it
    // would be 2 even if Cancel had removed the folder.
    settle(200);
    EXPECT_EQ(app.hub().connections().size(), 2);

    find(page->column()->list()->header()->moreMenu(), QStringLiteral("Remove connection\u2026"))->trigger();
    // Found by its object name; its words are then checked for themselves.
    auto* confirm = page->removeDialog()->findChild<QPushButton*>(QStringLiteral("confirmRemoveConnection"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Remove connection"));
    confirm->click();
    // The page's state is cleared by the click, while the connection itself goes later and is
    // waited for.
    EXPECT_FALSE(page->removing());
    ASSERT_TRUE(waitUntil([&] { return app.hub().connections().size() == 1; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return page->rail()->allItem()->isChecked(); }))
        << "the filter of a removed folder shows all chats";
}

TEST_F(ChatsPageTest, TheDeleteConfirmationDeletesOnTheHostOrNothing) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 3, QStringLiteral("Old experiment")));
    const ChatKey key{app.mainId(), QStringLiteral("s1")};
    ChatList* list = page->column()->list();
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 1; }));

    // Opens the question and marks the chat as being deleted. The host hears nothing until the
    // question is confirmed.
    find(list->rowMenu(key), QStringLiteral("Delete chat\u2026"))->trigger();
    EXPECT_EQ(page->deleting(), key);
    ASSERT_TRUE(page->deleteDialog());
    EXPECT_EQ(page->deleteDialog()->text(), QStringLiteral("Delete this chat?"));
    EXPECT_EQ(page->deleteDialog()->informativeText(),
              QStringLiteral("The chat and its messages are deleted on this computer and on your phones."));
    button(page->deleteDialog(), QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(page->deleting());
    // A request sent in spite of Cancel would need a moment to reach the host, so the record of
    // requests is read after a wait.
    settle(300);
    EXPECT_TRUE(app.received(QStringLiteral("tevra.desktop.deleteChat")).isEmpty());

    find(list->rowMenu(key), QStringLiteral("Delete chat\u2026"))->trigger();
    button(page->deleteDialog(), QStringLiteral("Delete chat"))->click();
    // The question is over as soon as it is confirmed; the row stays until the host has deleted
    // the chat.
    EXPECT_FALSE(page->deleting());
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 0; }, 10000));
    // One request with the session id alone. The host is not named in it, as the request goes to
    // the host of the chat's own folder.
    EXPECT_EQ(app.received(QStringLiteral("tevra.desktop.deleteChat")),
              QList<QJsonArray>{QJsonArray{QStringLiteral("s1")}});

    // A chat of a host the hub does not know gets the words for a chat of this computer.
    page->setDeleting(ChatKey{QStringLiteral("remote:gone"), QStringLiteral("x")});
    EXPECT_EQ(page->deleteDialog()->informativeText(),
              QStringLiteral("The chat and its messages are deleted on this computer and on your phones."));
}

// Deleting the shown chat shows the next one (the one above after the last), and the chat
// shown at quitting is shown again at the next start.
TEST_F(ChatsPageTest, ADeletedChatGivesWayToTheNextAndTheShownChatSurvivesARestart) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    for (const char* id : {"s1", "s2", "s3", "s4"})
        ASSERT_TRUE(app.seed(QString::fromLatin1(id), 2, QStringLiteral("Chat ") + QString::fromLatin1(id)));
    ChatList* list = page->column()->list();
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 4; }));
    // The keys in the order of the rows, so that the test can speak of "the one below" without
    // knowing how the list sorts the seeded chats.
    const auto order = [&] {
        QList<ChatKey> keys;
        for (const auto& r : list->model()->rows())
            keys << r.key;
        return keys;
    };
    // Kept from before the deletions: rows[2] names the same chat throughout, wherever its row
    // moves.
    const QList<ChatKey> rows = order();
    // Works on the chat that is selected. An ASSERT in here leaves this lambda and not the test,
    // which then stops at its next wait.
    const auto deleteShown = [&] {
        find(list->rowMenu(*app.hub().selection()), QStringLiteral("Delete chat\u2026"))->trigger();
        ASSERT_TRUE(page->deleteDialog());
        button(page->deleteDialog(), QStringLiteral("Delete chat"))->click();
    };

    app.hub().select(rows[1]);
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::chat));
    deleteShown();
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 3; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return app.hub().selection() == rows[2]; }))
        << "the chat below the deleted one is shown";
    EXPECT_EQ(page->detailKind(), ChatsPage::Detail::chat);

    // The list is now rows[0], rows[2] and rows[3]. The last has none below it, so the selection
    // goes up to rows[2], the chat the restart has to bring back.
    app.hub().select(rows[3]);
    deleteShown();
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return app.hub().selection() == rows[2]; })) << "the last gives way upwards";

    // A restart shows the same chat once its folder lists it.
    page.reset();
    app.restart();
    show();
    ASSERT_TRUE(app.startReady());
    // The chat is restored after its folder's host has started and listed it, so there is no
    // selection right after the page is built.
    ASSERT_TRUE(waitUntil([&] { return app.hub().selection() == rows[2]; }, 20000));
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::chat));

    // Nothing chosen is kept as nothing.
    app.hub().select(std::nullopt);
    page.reset();
    app.restart();
    show();
    ASSERT_TRUE(app.startReady());
    // The old list went with the old page, so the pointer is set to the new page's list before its
    // rows are counted.
    ASSERT_TRUE(
        waitUntil([&] { return list = page->column()->list(), list->model()->rowCount() == 2; }, 20000));
    // A chat restored by mistake would appear after the folder has loaded; the wait gives it the
    // time to do so.
    settle(300);
    EXPECT_FALSE(app.hub().selection());
}

// The first arrow key in the list, with no chat shown yet, shows a chat and leaves the keyboard
// in the list; Return then goes on to that chat's composer.
TEST_F(ChatsPageTest, TheFirstArrowKeyShowsAChatAndTheKeyboardStaysInTheList) {
    ASSERT_NO_FATAL_FAILURE(showActiveWithChats({"s1", "s2", "s3"}));
    ChatListView* view = page->column()->list()->listView();
    // The case depends on this: with a chat already shown, the detail would exist before the first
    // key and could not draw the keyboard to itself.
    ASSERT_FALSE(app.hub().selection());
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return app.hub().selection().has_value(); }));
    // The new composer is waited for because it is what might take the keyboard. The pause after
    // it leaves time for a focus that is set late.
    ASSERT_TRUE(waitUntil([&] { return composerText() != nullptr; }));
    settle(300);
    EXPECT_EQ(QApplication::focusWidget(), view) << focusName();
    const std::optional<ChatKey> first = app.hub().selection();
    // Sent to the widget that has the focus and not to the list by name, so a keyboard that had
    // wandered off would show in the selection as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return app.hub().selection() != first; }));
    settle(300);
    EXPECT_EQ(QApplication::focusWidget(), view) << focusName();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return composerText() && composerText()->hasFocus(); })) << focusName();
}

// Down in the search field goes on to the chats found: the first one is shown when the chat
// shown is not among them, the shown one keeps its row when it is, and with nothing found the
// keyboard stays in the field.
TEST_F(ChatsPageTest, DownInTheSearchFieldGoesOnToTheChatsFound) {
    ASSERT_NO_FATAL_FAILURE(showActiveWithChats({"s1", "s2", "s3"}));
    ChatListView* view = page->column()->list()->listView();
    QLineEdit* field = page->column()->search()->field();
    // Titles are compared in place of keys, which makes failures readable. A chat that is gone or
    // not selected is "none".
    const auto titleOf = [&](const std::optional<ChatKey>& key) {
        const auto chat = key ? app.hub().summary(*key) : std::nullopt;
        return chat ? chat->title.toStdString() : std::string("none");
    };
    const auto shownTitle = [&] { return titleOf(app.hub().selection()); };
    // Searches and waits until the list holds just `found` (nothing for none).
    const auto search = [&](const QString& text, const std::string& found) {
        field->setFocus(Qt::ShortcutFocusReason);
        field->setText(text);
        // The row's title is checked along with the count, since the search before may also have
        // left a single row. The list would otherwise pass for ready while it still shows the old
        // result.
        return waitUntil([&] {
            ChatListModel* rows = view->chatModel();
            if (found.empty())
                return rows->rowCount() == 0;
            return rows->rowCount() == 1 && titleOf(rows->keyAt(0)) == found;
        });
    };

    ASSERT_TRUE(search("Chat s2", "Chat s2"));
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return shownTitle() == "Chat s2"; })) << shownTitle();
    EXPECT_EQ(QApplication::focusWidget(), view) << focusName();
    // The key moves both the keyboard focus to the list and the list's current row to the first
    // chat found.
    EXPECT_EQ(view->currentIndex().row(), 0);

    // The shown chat is found again: it stays, the keyboard on its row.
    ASSERT_TRUE(search("s2", "Chat s2"));
    QTest::keyClick(field, Qt::Key_Down);
    // Nothing should change here, so there is no condition to wait for; the pause lets an unwanted
    // change come through.
    settle(200);
    EXPECT_EQ(shownTitle(), "Chat s2");
    EXPECT_EQ(QApplication::focusWidget(), view) << focusName();

    // Another search: its chat is shown in the place of the one not found.
    ASSERT_TRUE(search("s3", "Chat s3"));
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return shownTitle() == "Chat s3"; })) << shownTitle();
    EXPECT_EQ(QApplication::focusWidget(), view) << focusName();

    ASSERT_TRUE(search("nothing", ""));
    QTest::keyClick(field, Qt::Key_Down);
    settle(200);
    EXPECT_EQ(QApplication::focusWidget(), field) << focusName();
    // The chat shown stays although the search hides its row: searching alone does not change the
    // selection.
    EXPECT_EQ(shownTitle(), "Chat s3");
}

// The keyboard never falls back to "All chats": after a delete it is on the row that took
// the chat's place, wherever it was before, and after a retry it is in the composer.
TEST_F(ChatsPageTest, TheKeyboardStaysOnTheNextRowAfterADeleteAndGoesToTheComposerAfterARetry) {
    ASSERT_NO_FATAL_FAILURE(showActiveWithChats({"s1", "s2", "s3", "s4", "s5"}));
    ChatList* list = page->column()->list();
    ChatListView* view = list->listView();
    const auto keyAt = [&](int row) { return list->model()->row(row).key; };

    struct Case {
        const char* name;
        bool fromComposer; // the keyboard was in the composer, else in the list
    };
    // Both rounds delete from the same list: five chats become four, then three. Three are just
    // enough for the end of the second round, where Down goes from row 1 to row 2.
    for (const Case& c : {Case{"from the list", false}, Case{"from the composer", true}}) {
        SCOPED_TRACE(c.name);
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Home);
        ASSERT_TRUE(waitUntil([&] { return app.hub().selection() == keyAt(0); }));
        settle(100);
        QTest::keyClick(view, Qt::Key_Down);
        // Both keys are taken before the deletion. Afterwards row 1 holds the chat that was in row
        // 2.
        const ChatKey doomed = keyAt(1);
        const ChatKey next = keyAt(2);
        ASSERT_TRUE(waitUntil([&] { return app.hub().selection() == doomed; }));
        if (c.fromComposer) {
            ASSERT_TRUE(waitUntil([&] { return composerText() != nullptr; }));
            settle(200);
            // Return in the list moves the keyboard to the composer, so the deletion starts with
            // the focus in a widget that belongs to the chat being deleted.
            QTest::keyClick(view, Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return composerText() && composerText()->hasFocus(); }))
                << focusName();
        }
        const int before = list->model()->rowCount();
        find(list->rowMenu(doomed), QStringLiteral("Delete chat\u2026"))->trigger();
        ASSERT_TRUE(page->deleteDialog());
        button(page->deleteDialog(), QStringLiteral("Delete chat"))->click();
        ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == before - 1; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return app.hub().selection() == next; }));
        settle(300);
        // The window the confirmation closed over is the active one again.
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        EXPECT_EQ(QApplication::focusWidget(), view) << focusName();
        ASSERT_TRUE(view->currentIndex().isValid());
        // The selection and the list's current row are separate: the right chat could be shown
        // while the arrow keys still started from another row.
        EXPECT_EQ(keyAt(view->currentIndex().row()), next);
        // The next Down goes on from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_TRUE(waitUntil([&] { return app.hub().selection() == keyAt(2); }));
    }

    // A failed message: Retry sends it again and the keyboard goes to the composer.
    const ChatKey shown = keyAt(0);
    app.hub().select(shown);
    ASSERT_TRUE(waitDetail(ChatsPage::Detail::chat));
    // This time the host stays up and refuses the message, so the bubble fails without a restart
    // and Retry can be used at once.
    ASSERT_TRUE(app.command(QStringLiteral("standin.chats.script"),
                            {QStringLiteral("tevra.desktop.sendMessage"), QJsonObject{{"error", "refused"}}})
                    .ok());
    app.hub().userTyped(QStringLiteral("Once more"));
    app.hub().send();
    const auto retryButton = [&]() -> QPushButton* {
        for (QPushButton* b : page->findChildren<QPushButton*>(QStringLiteral("retry")))
            if (b->isVisibleTo(page.get()))
                return b;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return retryButton() != nullptr; }, 10000));
    retryButton()->setFocus(Qt::TabFocusReason);
    // Pressed with the keyboard, so that the focus is on the button when its bubble changes; that
    // is when it could be lost.
    QTest::keyClick(retryButton(), Qt::Key_Space);
    // The refused message and its retry, both taken by the same host.
    ASSERT_TRUE(waitUntil(
        [&] { return app.received(QStringLiteral("tevra.desktop.sendMessage")).size() == 2; }, 10000));
    settle(300);
    EXPECT_TRUE(composerText() && QApplication::focusWidget() == composerText()) << focusName();
}

TEST_F(ChatsPageTest, LinkRequestsOpenTheLinkSheetOnlyInFoldersOnlyMode) {
    app.make(true);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::unsupported));
    // Another sheet is opened first, so that the request has one to replace.
    page->setSheet(ChatSheet::logout());
    app.hub().setLinkSheetRequest(app.mainId());
    // The page takes the request off the hub when it has dealt with it. Left there, it would count
    // as still waiting.
    ASSERT_TRUE(waitUntil([&] { return !app.hub().linkSheetRequest(); }));
    ASSERT_TRUE(page->sheet());
    EXPECT_EQ(page->sheet()->id(), QStringLiteral("link:") + app.mainId()) << "it replaces any other sheet";

    // The header's link button asks for the main folder's link sheet too.
    page->sheetDialog()->reject();
    // This way in goes without a wait: the sheet is set within the click.
    page->column()->linkButton()->click();
    EXPECT_EQ(page->sheet()->id(), QStringLiteral("link:") + app.mainId());
}

TEST_F(ChatsPageTest, ASheetItsMakerDoesNotGiveIsNotClaimedOpen) {
    app.make(true);
    ChatsPage::Parts parts = ShellParts::chatsPage({});
    // The original maker is copied into the lambda before parts.sheet is overwritten, so the
    // lambda calls the maker and not itself. Only the log out sheet is held back; the others are
    // made as usual.
    parts.sheet = [made = parts.sheet](const ChatSheet& sheet, ChatsPage* p) -> QDialog* {
        return sheet.kind == ChatSheet::Kind::logout ? nullptr : made(sheet, p);
    };
    page = std::make_unique<ChatsPage>(app.model.get(), &app.hub(), &app.account(), parts);
    page->show();
    int changes = 0;
    QObject::connect(page.get(), &ChatsPage::sheetChanged, [&] { ++changes; });
    page->setSheet(ChatSheet::logout());
    // Without a window nobody could close the sheet, so the page has to drop it by itself. Kept,
    // it would stand for a sheet that is not there.
    EXPECT_FALSE(page->sheet());
    EXPECT_FALSE(page->sheetDialog());
    EXPECT_EQ(changes, 2) << "asked for, then given up";
    // Another sheet is shown as ever.
    page->setSheet(ChatSheet::connectComputer());
    ASSERT_TRUE(page->sheetDialog());
    EXPECT_EQ(page->sheet(), std::optional<ChatSheet>(ChatSheet::connectComputer()));
    page->sheetDialog()->reject();
}

TEST_F(ChatsPageTest, ALinkRequestWhileLoggedInIsConsumed) {
    app.make(true, kLoggedIn);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedIn));
    app.hub().setLinkSheetRequest(app.mainId());
    // Waiting for the request to go shows that the page has looked at it; the check for no sheet
    // after it would otherwise pass too early.
    ASSERT_TRUE(waitUntil([&] { return !app.hub().linkSheetRequest(); }));
    EXPECT_FALSE(page->sheet());
    ASSERT_TRUE(app.seed(QStringLiteral("s1"), 3, QStringLiteral("Fix the login page")));
    ASSERT_TRUE(app.seed(QStringLiteral("s2"), 5, QStringLiteral("Write the release notes")));
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.chats.say"), {QStringLiteral("s1"), QStringLiteral("All done.")})
            .ok());
    // The seeded messages do not count as unread. The one the agent says afterwards does, and it
    // is the only one.
    ASSERT_TRUE(waitUntil([&] { return app.hub().totalUnread() == 1; }, 10000));
    grab(QStringLiteral("account-chats"));
}

TEST_F(ChatsPageTest, ARemoteProjectOfTheAccount) {
    QJsonObject account = kLoggedIn.value("account").toObject();
    // Added to a copy of the logged-in account, so the shared value stays as it is for other
    // tests. The name holds markup on purpose: it comes from elsewhere and must be shown letter by
    // letter.
    account.insert("workspaces", QJsonArray{QJsonObject{{"key", "laptop/app"},
                                                        {"name", "App <b>on</b> laptop"},
                                                        {"hostKind", "vscode"},
                                                        {"status", "online"}}});
    app.make(true, QJsonObject{{"account", account}});
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedIn));
    // The hub knows an account's project by its key with "remote:" before it, which keeps it apart
    // from the folders of this computer.
    const QString remote = QStringLiteral("remote:laptop/app");
    ASSERT_TRUE(waitUntil([&] { return app.hub().isReady(remote); }, 20000));
    // The chat is put into the remote project through the local host's account commands, once the
    // hub has the project ready; the hub then has to fetch it from there.
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.remoteSeed"),
                    {QStringLiteral("laptop/app"), QStringLiteral("r1"), 2, QStringLiteral("Remote chat")})
            .ok());
    const ChatKey key{remote, QStringLiteral("r1")};
    ASSERT_TRUE(waitUntil([&] { return app.hub().summary(key).has_value(); }, 15000));

    auto* item = page->rail()->findChild<RailItem*>(QStringLiteral("folder-laptop/app"));
    ASSERT_TRUE(item) << "the identifier drops the remote: prefix";
    EXPECT_EQ(item->look().symbol, QStringLiteral("chevron.left.forwardslash.chevron.right"));
    QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_EQ(app.prefs->value(ChatFilter::storageKey()).toString(), remote) << "stored with its prefix";
    ConnectionHeaderView* header = page->column()->list()->header();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->newChatButton()->isEnabled());
    // A project on another computer has no folder to show here and no phones to link from here, so
    // removing it is all the menu offers.
    ASSERT_EQ(header->moreMenu()->actions().size(), 1);
    EXPECT_EQ(header->moreMenu()->actions()[0]->text(), QStringLiteral("Remove connection\u2026"));
    grab(QStringLiteral("account-remote-project"));

    // Sets the page's state directly, which opens the same question as the menu entry does.
    page->setRemoving(remote);
    ASSERT_TRUE(page->removeDialog());
    const QString words = QStringLiteral(
        "App <b>on</b> laptop is removed from this computer and from your phones. The project stays on its "
        "computer.");
    EXPECT_EQ(page->removeDialog()->informativeText(), words);
    // The dialog's words are the same string whatever their format, so the label that draws them
    // is looked up. As rich text it would drop the tags and set "on" in bold.
    for (QLabel* l : page->removeDialog()->findChildren<QLabel*>()) {
        if (l->text() == words) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << "a project's name is shown as it is";
        }
    }
    button(page->removeDialog(), QStringLiteral("Cancel"))->click();

    // The words depend on the chat's host: a remote chat goes from every device of the account, a
    // local one from this computer and the phones.
    page->setDeleting(key);
    EXPECT_EQ(page->deleteDialog()->informativeText(),
              QStringLiteral("The chat and its messages are deleted on every device of your account."));
    button(page->deleteDialog(), QStringLiteral("Delete chat"))->click();
    ASSERT_TRUE(waitUntil([&] { return !app.hub().summary(key).has_value(); }, 15000))
        << "the remote host deletes the chat, then the hub forgets it";
}
