// The Connections page over the real application, account and chat models, the account's
// answers given by a fake primary runtime.

#include "AccountModel.h"
#include "AppTestSupport.h"
#include "ChatHub.h"
#include "ConnectionsSettingsView.h"
#include "FolderPath.h"
#include "FoldersModel.h"
#include "InlineError.h"
#include "PageSymbol.h"
#include "PagesTestSupport.h"
#include "PrimaryHost.h"
#include "RelayModel.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

using namespace tevra;
using namespace tevra::test;

namespace {

// Wraps a JSON value as a successful call result, the form in which the fixture's standing answers
// are stored.
CallResult reply(const QJsonValue& value) {
    return CallResult::success(value);
}

// Builds the application with its answers already in place, then waits until the account has been
// read. The page made by show() keeps raw pointers into h.model and a callback that captures this
// fixture, so a page must be destroyed before its fixture. The tests get that order by declaring
// the fixture first.
struct ConnectionsFixture {
    // The account answers with `account`; its projects on other computers are `workspaces`.
    ConnectionsFixture(bool withFolder, const QJsonObject& account, const QJsonArray& workspaces = {}) {
        // The settings are written before h.make(), so the model finds its default folder when it
        // starts. Without them the workspace path stays empty and the page is in its first-folder
        // state.
        if (withFolder) {
            main = h.folder("main");
            NativeSettings s;
            s.workspacePath = main;
            h.writeSettings(s);
        }
        // The answers are keyed by command name and are all in place before the model starts, so
        // its first questions already find them.
        h.primary->standing.insert("tevra.desktop.account.state", reply(account));
        h.primary->standing.insert("tevra.desktop.account.workspaces",
                                   reply(QJsonObject{{"workspaces", workspaces}}));
        h.primary->standing.insert("tevra.desktop.account.setLocalFolders", reply(QJsonObject{{"ok", true}}));
        h.primary->standing.insert("tevra.desktop.chats", reply(QJsonObject{{"chats", QJsonArray{}}}));
        h.make();
        // The picker reads `pick` at the moment it is asked, so a test can set the chosen folder
        // long after construction.
        h.model->folders().setFolderPicker([this](const FoldersModel::FolderPanel&) { return pick; });
        h.model->start();
        h.ready();
        // Start-up goes on in the background, so the account's status has to leave unknown before
        // a test looks at it.
        waitUntil([&] { return h.model->account().snapshot().status != AccountStatus::unknown; });
        // With no workspaces this holds at once (0 == 0); with two it waits until both are in the
        // account model.
        waitUntil([&] { return h.model->account().workspaces().size() == workspaces.size(); });
        h.settle();
    }
    // The page reports a folder to reveal through the callback, which here just records the path,
    // so no file manager opens.
    std::unique_ptr<ConnectionsSettingsView> show() {
        auto page = std::make_unique<ConnectionsSettingsView>(
            &h.model->folders(), &h.model->relay(), &h.model->account(), &h.model->chats(),
            [this](const QString& p) { revealed.append(p); });
        page->resize(820, 1200);
        page->show();
        settlePages();
        return page;
    }
    AppHarness h;
    QString main;
    // Empty until a test sets it; handed to the model as the folder picker's answer.
    std::optional<QString> pick;
    QStringList revealed;
};

const QJsonObject kLoggedOut{{"status", "logged_out"}};
const QJsonObject kLoggedIn{{"status", "logged_in"}, {"phones", QJsonArray{}}};

// The key doubles as the name. Kind and error stay null unless given, which lets a test tell a
// workspace without an error text from one that has it.
RemoteWorkspace workspace(const QString& key, const QString& status,
                          std::optional<QString> kind = std::nullopt,
                          std::optional<QString> error = std::nullopt) {
    RemoteWorkspace w;
    w.key = key;
    w.name = key;
    w.status = status;
    w.hostKind = kind;
    w.error = error;
    return w;
}

} // namespace

// One page is taken through three states in turn: nothing chosen, a path that is refused, and a
// folder that is accepted. The steps depend on each other, since the last one needs the workspace
// path to be still empty.
TEST(ConnectionsPage, WithoutAFolderTheFirstCardAsksForOne) {
    ConnectionsFixture f(false, kLoggedOut);
    auto page = f.show();
    EXPECT_EQ(page->defaultFolderTitle()->text(), "Choose your first folder");
    EXPECT_FALSE(page->useFolderButton()->isEnabled());
    QTest::keyClicks(page->pathField(), "  \t");
    settlePages();
    EXPECT_FALSE(page->useFolderButton()->isEnabled()) << "blanks only";
    // Other computers come from the account, so while logged out the button is disabled and the
    // note asks for a login instead of saying that there are none.
    EXPECT_FALSE(page->connectComputerButton()->isEnabled());
    EXPECT_EQ(page->remoteNote()->text(), "Log in to your Tevra account to see them.");
    grabPage(page.get(), "connections-no-folder");

    // A path that is not a folder: the model's error shows in the card.
    page->pathField()->clear();
    // QLineEdit::clear() does not emit textEdited, so the model's draft is emptied separately;
    // otherwise the blanks typed above could remain in it.
    f.h.model->folders().setWorkspaceDraft(QString());
    QTest::keyClicks(page->pathField(), " /nowhere/at/all ");
    settlePages();
    // The button asks for some text that is not blank, not for a folder that exists. Existence is
    // checked on the click, which is why the error can show up at all.
    ASSERT_TRUE(page->useFolderButton()->isEnabled());
    page->useFolderButton()->click();
    settlePages();
    EXPECT_TRUE(page->workspaceErrorLine()->isVisibleTo(page.get()));
    EXPECT_EQ(page->workspaceErrorLine()->message(), "Choose an existing folder.");

    // "Add folder…" without a default folder makes the default one.
    f.pick = f.h.folder("first");
    page->addFolderButton()->click();
    // The setting was empty up to here, so its first value proves that the picked folder became
    // the default. The change arrives later than the click, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !f.h.model->host().settings().workspacePath.isEmpty(); }));
    settlePages();
    EXPECT_EQ(page->defaultFolderTitle()->text(), "Default folder");
}

// Rows follow the order of localConnections(): index 0 is the default folder, index 1 the added
// one. The row pointers are kept while sheets and dialogs open and close, so the page must not
// rebuild its rows for those.
TEST(ConnectionsPage, FolderRowsAndTheirActions) {
    ConnectionsFixture f(true, kLoggedIn);
    auto page = f.show();
    EXPECT_EQ(page->defaultFolderTitle()->text(), "Default folder");
    const QString extra = f.h.folder("extra folder");
    ASSERT_TRUE(f.h.model->folders().addConnection(extra));
    // A successful addConnection() does not mean the hub lists the folder yet; row 1 may be read
    // only after the count has reached 2.
    ASSERT_TRUE(waitUntil([&] { return f.h.model->chats().localConnections().size() == 2; }));
    settlePages();
    ASSERT_EQ(page->folderRows().size(), 2);
    QWidget* mainRow = page->folderRows()[0];
    EXPECT_TRUE(showsText(mainRow, "Default"));
    EXPECT_EQ(mainRow->findChild<PageSymbol*>("folderSymbol")->name(), "folder.fill");
    QWidget* extraRow = page->folderRows()[1];
    EXPECT_FALSE(showsText(extraRow, "Default"));
    EXPECT_EQ(extraRow->findChild<PageSymbol*>("folderSymbol")->name(), "folder");
    const QString extraId = f.h.model->chats().localConnections()[1].id;
    // The button's object name ends in the connection's id, which ties it to one connection
    // whatever its row or folder name.
    EXPECT_TRUE(extraRow->findChild<QPushButton*>("settingsRemoveConnection-" + extraId));
    EXPECT_TRUE(page->connectComputerButton()->isEnabled());
    // Logged in with an empty workspace list, so the note differs from the one shown while logged
    // out.
    EXPECT_EQ(page->remoteNote()->text(), "None yet.");
    grabPage(page.get(), "connections-folders");

    visibleButton(extraRow, "Show in File Manager")->click();
    // Comparing the whole list also proves that one click reveals one path.
    EXPECT_EQ(f.revealed, (QStringList{f.h.model->chats().localConnections()[1].path}));

    visibleButton(extraRow, "Devices\u2026")->click();
    settlePages();
    EXPECT_EQ(page->phonesOf(), extraId);
    ASSERT_TRUE(page->phonesSheet());
    page->phonesSheet()->reject();
    settlePages();
    // Rejecting the sheet has to clear the id as well, or the page would still count the sheet as
    // open for this folder.
    EXPECT_FALSE(page->phonesOf().has_value());

    // Remove, then Cancel: nothing changes, and the dialog opens again.
    visibleButton(extraRow, "Remove\u2026")->click();
    settlePages();
    // The dialog must open without blocking: if it ran its own event loop inside click(), the test
    // would never get here to answer it.
    ASSERT_TRUE(page->removeDialog());
    EXPECT_EQ(page->removeDialog()->text(), "Remove this connection?");
    EXPECT_EQ(page->removeDialog()->informativeText(),
              "Tevra stops working on extra folder from this computer "
              "and removes it from your phones. The folder and its "
              "files stay on this computer.");
    page->removeDialog()->reject();
    settlePages();
    // Cancelling clears the pending id and leaves both connections, so the second click starts
    // from a fresh state.
    EXPECT_FALSE(page->removing().has_value());
    EXPECT_EQ(f.h.model->chats().localConnections().size(), 2);
    visibleButton(extraRow, "Remove\u2026")->click();
    settlePages();
    ASSERT_TRUE(page->removeDialog());
    page->removeDialog()->findChild<QPushButton*>("confirmRemoveConnection")->click();
    // Confirming removes the connection through the model, and the page follows once the hub's
    // list has shrunk from 2 to 1.
    ASSERT_TRUE(waitUntil([&] { return f.h.model->chats().localConnections().size() == 1; }));
    settlePages();
    EXPECT_EQ(page->folderRows().size(), 1);
}

// The line is made from the workspace alone, so no model is needed. It joins a kind and a state: a
// null kind and the unlisted "emacs" both read "Computer", and the unlisted status "waiting" reads
// "offline".
TEST(ConnectionsPage, RemoteLines) {
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "online", "vscode")),
              "VS Code \u00B7 online");
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "connecting", "jetbrains")),
              "JetBrains IDE \u00B7 connecting\u2026");
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "pairing", "desktop")),
              "Tevra desktop \u00B7 joining\u2026");
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "error")),
              "Computer \u00B7 could not connect");
    // An error text takes the place of the general "could not connect".
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "error", "vscode", QString("refused"))),
              "VS Code \u00B7 refused");
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "waiting", "emacs")),
              "Computer \u00B7 offline");
    EXPECT_EQ(ConnectionsSettingsView::remoteLine(workspace("a", "offline")), "Computer \u00B7 offline");
}

TEST(ConnectionsPage, ARemoteProjectTheHubDoesNotHoldIsStillDescribedAsRemote) {
    const QJsonArray workspaces{
        QJsonObject{{"key", "other/w1"}, {"name", "Website"}, {"status", "error"}},
        QJsonObject{{"key", "other/w2"}, {"name", "Api"}, {"status", "waiting"}, {"hostKind", "vscode"}}};
    ConnectionsFixture f(true, kLoggedIn, workspaces);
    auto page = f.show();
    ASSERT_EQ(page->remoteRows().size(), 2);
    EXPECT_FALSE(page->remoteNote()->isVisibleTo(page.get()));
    EXPECT_TRUE(showsText(page->remoteRows()[0], "Website"));
    grabPage(page.get(), "connections-remote");

    // A remote id is "remote:" followed by the account's key, here "other/w1".
    const QString id = "remote:other/w1";
    // A project the hub does not hold (not attached yet, or gone): by its id it is remote, and
    // its name comes from the account.
    EXPECT_EQ(
        ConnectionsSettingsView::removeMessage(nullptr, &f.h.model->account(), id),
        "Website is removed from this computer and from your phones. The project stays on its computer.");
    // No workspace has the key "gone", so the name falls back to "This project", while the prefix
    // alone still selects the remote wording.
    EXPECT_EQ(ConnectionsSettingsView::removeMessage(nullptr, &f.h.model->account(), "remote:gone"),
              "This project is removed from this computer and from your phones. The project stays on its "
              "computer.");
    QPushButton* remove = page->remoteRows()[0]->findChild<QPushButton*>("settingsRemoveConnection-" + id);
    ASSERT_TRUE(remove);
    remove->click();
    settlePages();
    EXPECT_EQ(page->removing(), id);
    ASSERT_TRUE(page->removeDialog());
    EXPECT_TRUE(page->removeDialog()->informativeText().endsWith("The project stays on its computer."));
}

TEST(ConnectionsPage, TheLocalRemoveMessageFollowsTheAccount) {
    ConnectionsFixture f(true, kLoggedOut);
    // value(0) yields an empty entry if the list is empty, where operator[] would assert.
    const QString id = f.h.model->chats().localConnections().value(0).id;
    const QString name = f.h.model->chats().localConnections().value(0).name;
    EXPECT_EQ(
        ConnectionsSettingsView::removeMessage(&f.h.model->chats(), &f.h.model->account(), id),
        "Tevra stops working on " + name +
            " from this computer. The folder and its files stay; your phones keep it in their list until "
            "you remove it "
            "there.");
}
