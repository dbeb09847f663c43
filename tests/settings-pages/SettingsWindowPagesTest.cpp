// The settings window with the pages of this folder registered: every sidebar item but
// Voice shows its real page, and the pages' sheets are the account flow's own.

#include "AboutSettingsView.h"
#include "AccountSettingsView.h"
#include "AdvancedSettingsView.h"
#include "AgentsView.h"
#include "AppTestSupport.h"
#include "ConnectComputerSheet.h"
#include "ConnectionsSettingsView.h"
#include "FoldersModel.h"
#include "PageCatalog.h"
#include "PagesTestSupport.h"
#include "PermissionsView.h"
#include "PhonesSheet.h"
#include "RelayModel.h"
#include "SettingsSidebarRow.h"
#include "SettingsView.h"
#include "SettingsWindowController.h"
#include "SymbolIcons.h"
#include "TerminalsView.h"
#include "VoiceSettingsView.h"

using namespace tevra;
using namespace tevra::test;

TEST(SettingsWindowPages, EverySidebarItemShowsItsPage) {
    AppHarness h;
    h.startReady();
    // The controller works on the harness's model, so the harness is declared first and outlives
    // it.
    SettingsWindowController controller(h.model.get(), PageCatalog::pages());
    controller.show(NavigationPage::account);
    ASSERT_TRUE(controller.window());
    controller.window()->resize(900, 640);
    settlePages();

    // The second argument is a null pointer used for its type alone: decltype turns it into the
    // class that the shown page is cast to, and it is never dereferenced.
    const auto shows = [&](NavigationPage page, auto* typed) {
        controller.show(page);
        settlePages();
        // Fetched again after each change of page, since the widget of the page before may have
        // been replaced.
        QWidget* view = controller.view()->pageView();
        EXPECT_TRUE(view && qobject_cast<decltype(typed)>(view)) << rawValue(page).toStdString();
        grabPage(controller.window(), QStringLiteral("window-") + rawValue(page).toLower());
    };
    shows(NavigationPage::account, static_cast<AccountSettingsView*>(nullptr));
    shows(NavigationPage::connections, static_cast<ConnectionsSettingsView*>(nullptr));
    shows(NavigationPage::agents, static_cast<AgentsView*>(nullptr));
    shows(NavigationPage::permissions, static_cast<PermissionsView*>(nullptr));
    shows(NavigationPage::terminals, static_cast<TerminalsView*>(nullptr));
    shows(NavigationPage::advanced, static_cast<AdvancedSettingsView*>(nullptr));
    // Voice is left out of this list; the catalogue test below checks its type.
    shows(NavigationPage::about, static_cast<AboutSettingsView*>(nullptr));
    // The comma operators run in order: show the page, settle, then yield its widget. Agents has
    // to be shown again because About was the last page opened.
    const auto* agents = qobject_cast<AgentsView*>(
        (controller.show(NavigationPage::agents), settlePages(), controller.view()->pageView()));
    ASSERT_TRUE(agents);
    EXPECT_EQ(agents->agentCards().size(), 3);
}

TEST(SettingsWindowPages, TheCatalogueMakesEverySidebarItemsPage) {
    AppHarness h;
    h.make();
    // The context points into the model, so make() must come first, and each view made from it has
    // to go before the harness does.
    SettingsContext context{h.model.get(), &h.model->account(), &h.model->chats(), &h.model->permissions()};
    const SettingsPages pages = PageCatalog::pages();
    for (NavigationPage page : allNavigationPages()) {
        EXPECT_TRUE(pages.has(page)) << rawValue(page).toStdString();
        std::unique_ptr<QWidget> view(pages.make(page, context));
        ASSERT_TRUE(view);
        // has() alone is not enough: it is true for Voice as well, yet make() can still hand back
        // the placeholder. The object name tells the two apart.
        EXPECT_NE(view->objectName(), QStringLiteral("settingsPlaceholder")) << rawValue(page).toStdString();
    }
    std::unique_ptr<QWidget> voice(PageCatalog::make(NavigationPage::voice, context));
    EXPECT_TRUE(qobject_cast<VoiceSettingsView*>(voice.get()));
    // Without a model the voice page has nothing to show: the window's placeholder stands in.
    std::unique_ptr<QWidget> none(pages.make(NavigationPage::voice, SettingsContext{}));
    EXPECT_EQ(none->objectName(), QStringLiteral("settingsPlaceholder"));
}

// The sidebar is drawn from the catalogue: each row has its page's title and a symbol the
// icon set has; the titles are the pages' own names.
TEST(SettingsWindowPages, TheSidebarRowsAreTheCataloguesTitlesAndSymbols) {
    AppHarness h;
    h.make();
    SettingsWindowController controller(h.model.get(), PageCatalog::pages());
    controller.show(NavigationPage::account);
    ASSERT_TRUE(controller.view());
    QStringList symbols;
    for (NavigationPage page : allNavigationPages()) {
        // Adds the page's name to any failure in this turn of the loop.
        SCOPED_TRACE(rawValue(page).toStdString());
        const SettingsPages::Entry entry = PageCatalog::entry(page);
        SettingsSidebarRow* row = controller.view()->row(page);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(), entry.title);
        EXPECT_EQ(row->accessibleName(), entry.title);
        // Title and raw value must stay equal, so renaming one without the other fails here.
        EXPECT_EQ(entry.title, rawValue(page));
        EXPECT_EQ(row->symbol(), entry.symbol);
        EXPECT_TRUE(SymbolIcons::has(entry.symbol)) << entry.symbol.toStdString();
        // Looked up before the symbol is added, or each one would find itself.
        EXPECT_FALSE(symbols.contains(entry.symbol)) << "two pages share a symbol";
        symbols.append(entry.symbol);
    }
}

TEST(SettingsWindowPages, TheConnectionsPageOpensTheAccountFlowsSheets) {
    AppHarness h;
    // The replies are in place before the start, so the account's first questions already get a
    // signed-in state with no phones and no workspaces.
    h.primary->standing.insert(
        "tevra.desktop.account.state",
        CallResult::success(QJsonObject{{"status", "logged_in"}, {"phones", QJsonArray{}}}));
    h.primary->standing.insert("tevra.desktop.account.workspaces",
                               CallResult::success(QJsonObject{{"workspaces", QJsonArray{}}}));
    h.startReady();
    // Readiness of the host does not mean the account's answer has arrived, so the sign-in is
    // waited for separately before the page is built.
    ASSERT_TRUE(waitUntil([&] { return h.model->account().snapshot().status == AccountStatus::loggedIn; }));
    ConnectionsSettingsView page(&h.model->folders(), &h.model->relay(), &h.model->account(),
                                 &h.model->chats(), [](const QString&) {});
    page.resize(820, 1000);
    page.show();
    settlePages();

    // click() does nothing on a disabled button, so this check separates a disabled button from a
    // sheet that fails to open.
    ASSERT_TRUE(page.connectComputerButton()->isEnabled());
    page.connectComputerButton()->click();
    settlePages();
    ASSERT_TRUE(page.connectingComputer());
    auto* connect = qobject_cast<ConnectComputerSheet*>(page.connectSheet());
    ASSERT_TRUE(connect) << "the connect-computer sheet itself, not a stand-in";
    EXPECT_TRUE(connect->isVisible());
    grabPage(connect, "connections-connect-sheet");
    // Dismissing the sheet must also reset the page's own state, which is checked after the
    // settle. The first sheet is closed before the second is opened.
    connect->reject();
    settlePages();
    EXPECT_FALSE(page.connectingComputer());

    // value(0) gives a default entry when the list is empty; its empty id then stops the test at
    // the next line.
    const QString id = h.model->chats().localConnections().value(0).id;
    ASSERT_FALSE(id.isEmpty());
    // The button's object name ends in the connection's id, so the first row must belong to the
    // first local connection.
    page.folderRows().value(0)->findChild<QPushButton*>("settingsDevices-" + id)->click();
    settlePages();
    auto* phones = qobject_cast<PhonesSheet*>(page.phonesSheet());
    ASSERT_TRUE(phones);
    // Ties the sheet to the row that was clicked, not merely to some phones sheet.
    EXPECT_EQ(phones->hostId(), id);
    grabPage(phones, "connections-phones-sheet");
    phones->reject();
    settlePages();
    // The optional holds a value while a phones sheet is open and must be empty once it is
    // dismissed.
    EXPECT_FALSE(page.phonesOf().has_value());
}
