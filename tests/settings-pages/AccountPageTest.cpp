// The Account page over the real application and account models.

#include "AccountModel.h"
#include "AccountSettingsView.h"
#include "AppTestSupport.h"
#include "LogoutFlow.h"
#include "PagesTestSupport.h"

#include <QDialog>
#include <QMainWindow>

using namespace tevra;
using namespace tevra::test;

namespace {

// Tests put an account state in with apply() and then read the page, so no reply from a host is
// needed. The page holds pointers into h.model, so a test declares the fixture before the page:
// locals are destroyed in reverse order, and the page must go before the models it points to.
struct AccountFixture {
    // A ready host that never answers the account's calls: the page shows what is applied,
    // and a logout stays under way.
    AccountFixture() { h.startReady(); }
    std::unique_ptr<AccountSettingsView> show() {
        auto page = std::make_unique<AccountSettingsView>(&h.model->logout(), &h.model->account());
        page->resize(760, 1000);
        page->show();
        settlePages();
        return page;
    }
    // The snapshot goes straight into the account model, in the place of a host's answer. Settling
    // afterwards gives the page its turn to follow the model; expectations read before that could
    // still see the previous state.
    void apply(const AccountSnapshot& s) {
        h.model->account().apply(s);
        settlePages();
    }
    AppHarness h;
};

// Leaving out lastSeen gives a phone with no time at all, which is a different input from 0.0;
// both have to read as plain "Offline" when the phone is not online.
LinkedPhone phone(const QString& id, const QString& name, const QString& model, bool online,
                  std::optional<double> lastSeen = std::nullopt) {
    LinkedPhone p;
    p.deviceId = id;
    p.name = name;
    p.model = model;
    p.online = online;
    p.lastSeenAt = lastSeen;
    return p;
}

} // namespace

TEST(AccountPage, EachAccountStatusHasItsLayout) {
    AccountFixture f;
    auto page = f.show();
    // Before the host answers: the login card, not an empty page.
    EXPECT_EQ(page->layoutShown(), "login");
    EXPECT_TRUE(showsText(page.get(), "Not logged in"));
    EXPECT_TRUE(visibleButton(page.get(), "Show the QR code"));
    grabPage(page.get(), "account-not-logged-in");

    // One snapshot and one page are carried through the statuses, so a text that a later status
    // fails to replace shows up here too. Apart from the status the snapshot keeps its defaults:
    // no profile and no phones.
    AccountSnapshot s;
    s.status = AccountStatus::linking;
    f.apply(s);
    EXPECT_TRUE(showsText(page.get(), "Logging in\u2026"));
    // A snapshot that itself says loggingOut gives the login card's text. The progress row is
    // another case: there the snapshot still says loggedIn and the account model reports
    // loggingOut(), as the logout test below sets up.
    s.status = AccountStatus::loggingOut;
    f.apply(s);
    EXPECT_TRUE(showsText(page.get(), "Not logged in"));
    s.status = AccountStatus::unsupported;
    f.apply(s);
    EXPECT_EQ(page->layoutShown(), "foldersOnly");
    EXPECT_TRUE(showsText(page.get(), "Folders only"));
    EXPECT_TRUE(showsText(page.get(),
                          "This version of Tevra's core has no account service: phones pair with each "
                          "folder of this computer with its QR code."));
    grabPage(page.get(), "account-folders-only");
}

TEST(AccountPage, LoggedInShowsTheAccountThisMacAndItsPhones) {
    AccountFixture f;
    auto page = f.show();
    AccountSnapshot s;
    s.status = AccountStatus::loggedIn;
    AccountProfile profile;
    // A QLabel guesses the format of its text by default and would draw this name with a bold part
    // and without its tags. The expectation below looks for the tags themselves, so the label has
    // to be set to plain text.
    profile.name = "Ada <b>Lovelace</b>";
    profile.email = "ada@example.org";
    s.profile = profile;
    // The blanks and the line break around the name are trimmed before it is shown: the page is
    // expected to read "Studio Mac".
    s.deviceName = "  Studio Mac \n";
    // The phone without a name is titled from its id, so "p-2" becomes "Phone p-2". The first one
    // has both a name and a model, and its model moves to the detail line in front of the online
    // state.
    s.phones = {phone("p-1", "Ada's phone", "Pixel 8", true), phone("p-2", "", "", false, 0.0),
                phone("abcdef123456", "Work", "Work", false, std::nullopt)};
    f.apply(s);
    EXPECT_EQ(page->layoutShown(), "loggedIn");
    EXPECT_TRUE(showsText(page.get(), "Ada <b>Lovelace</b>")) << "names are plain text";
    EXPECT_TRUE(showsText(page.get(), "ada@example.org"));
    EXPECT_TRUE(showsText(page.get(), "Studio Mac"));
    EXPECT_TRUE(showsText(page.get(), "Phones linked with this computer"));
    EXPECT_TRUE(showsText(page.get(), "Ada's phone"));
    EXPECT_TRUE(showsText(page.get(), "Pixel 8 \u00B7 Online"));
    EXPECT_TRUE(showsText(page.get(), "Phone p-2"));
    EXPECT_TRUE(showsText(
        page.get(), "To log this computer out from a phone: Settings \u2192 Linked devices on the phone."));
    ASSERT_TRUE(page->logoutButton());
    EXPECT_EQ(page->logoutButton()->objectName(), "settingsLogout");
    EXPECT_TRUE(page->logoutButton()->isEnabled());
    grabPage(page.get(), "account-logged-in");

    // Without a name the email is the name, shown once.
    profile.name = "";
    s.profile = profile;
    s.phones = {};
    f.apply(s);
    // An exact count, because the email could otherwise appear twice: once as the title in the
    // place of the empty name and once more on its own line.
    EXPECT_EQ(visibleTexts(page.get()).count("ada@example.org"), 1);
    EXPECT_TRUE(showsText(page.get(), "No phone is linked right now."));
    // No profile at all is a case apart from a profile with an empty name: there is no email to
    // fall back on, so a general title is used while the status stays loggedIn.
    s.profile.reset();
    f.apply(s);
    EXPECT_TRUE(showsText(page.get(), "Your Tevra account"));
}

TEST(AccountPage, PhoneDetails) {
    // The current time is passed in, so the results do not depend on the clock of the machine that
    // runs the test.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767000000000LL);
    EXPECT_EQ(AccountSettingsView::phoneDetail(phone("a", "Mine", "Pixel", false), now),
              "Pixel \u00B7 Offline");
    EXPECT_EQ(AccountSettingsView::phoneDetail(phone("a", "", "", true), now), "Online");
    // Zero and negative times count as no time. Taken literally they would be dates around the
    // start of 1970, shown as if the phone had been seen then.
    EXPECT_EQ(AccountSettingsView::phoneDetail(phone("a", "", "", false, 0.0), now), "Offline");
    EXPECT_EQ(AccountSettingsView::phoneDetail(phone("a", "", "", false, -5.0), now), "Offline");
    // Times are milliseconds since the epoch: 3 * 86400000 is 259200000 ms, three days before now.
    // Just the prefix and the fact that something follows it are checked, which leaves the wording
    // of the date open.
    const QString seen =
        AccountSettingsView::phoneDetail(phone("a", "", "", false, 1767000000000.0 - 3 * 86400000.0), now);
    EXPECT_TRUE(seen.startsWith("Last seen ")) << seen.toStdString();
    EXPECT_GT(seen.size(), QStringLiteral("Last seen ").size());
}

TEST(AccountPage, TheLogoutIsConfirmedFirstAndShowsItsProgress) {
    AccountFixture f;
    auto page = f.show();
    AccountSnapshot s;
    s.status = AccountStatus::loggedIn;
    f.apply(s);
    // The sheet is open when click() has returned, so it must not run an event loop of its own: a
    // blocking dialog would keep the test from ever reaching the next line.
    page->logoutButton()->click();
    settlePages();
    ASSERT_TRUE(page->confirmingLogout());
    QDialog* sheet = page->logoutSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    QPushButton* cancel = sheet->findChild<QPushButton*>("cancelLogout");
    ASSERT_TRUE(cancel);
    cancel->click();
    settlePages();
    EXPECT_FALSE(page->confirmingLogout());
    EXPECT_FALSE(f.h.model->account().loggingOut()) << "dismissing does not log out";

    // Again, at once: the logout runs and the page shows its progress.
    page->logoutButton()->click();
    settlePages();
    // The sheet is asked for again rather than reusing the pointer from the first round, since a
    // dismissed dialog may already be deleted.
    ASSERT_TRUE(page->logoutSheet());
    QPushButton* confirm = page->logoutSheet()->findChild<QPushButton*>("confirmLogout");
    ASSERT_TRUE(confirm);
    confirm->click();
    // The host is never answered here, so the logout stays under way.
    ASSERT_TRUE(waitUntil([&] { return f.h.model->account().loggingOut(); }));
    settlePages();
    // The snapshot still says loggedIn, so the layout stays and the progress appears inside it.
    // The button is disabled meanwhile, which keeps a second logout from being started on top of
    // the first.
    ASSERT_EQ(page->layoutShown(), "loggedIn");
    EXPECT_FALSE(page->logoutButton()->isEnabled());
    ASSERT_TRUE(page->loggingOutRow());
    EXPECT_TRUE(showsText(page.get(), "Logging out\u2026"));
    grabPage(page.get(), "account-logging-out");
}

TEST(AccountPage, MacNameFallsBackToTheComputer) {
    AccountSnapshot s;
    s.deviceName = " \n Desk \t";
    EXPECT_EQ(AccountSettingsView::macName(s), "Desk");
    // A name of nothing but blanks counts as no name. What replaces it depends on the computer, so
    // the test can ask no more than that it is not empty.
    s.deviceName = " \n";
    EXPECT_FALSE(AccountSettingsView::macName(s).isEmpty());
}

TEST(AccountPage, ShowTheQRCodeBringsTheMainWindowNotTheSettingsWindow) {
    AccountFixture f;
    QWidget settings;
    settings.setObjectName("tevraSettings");
    // The page is a child of the settings window and is deleted with it, hence the plain pointer.
    // The fixture is declared before that window, so the models outlive the page here as well.
    auto* page = new AccountSettingsView(&f.h.model->logout(), &f.h.model->account(), false, &settings);
    settings.show();
    settlePages();
    ASSERT_TRUE(page->showQRButton());

    // The main window is made after the page and never handed to it, so the page has to find it
    // among the application's windows when the button is pressed, and must not settle for the
    // visible window it sits in itself.
    QMainWindow main;
    ASSERT_FALSE(main.isVisible());
    page->showQRButton()->click();
    settlePages();
    EXPECT_TRUE(main.isVisible()) << "the main window is brought back and to the front";
    EXPECT_TRUE(settings.isVisible());
}
