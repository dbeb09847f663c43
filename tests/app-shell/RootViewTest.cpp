/*
 * Checks which of two screens the root view shows and when it builds them anew. The choice itself
 * is a static function of account status, running logout and remembered login, tested as a table
 * along with the reading of the stored keys. The other tests apply account snapshots to a live
 * model and watch the view follow, using counting factories to tell a kept screen from a rebuilt
 * one. The stored login has to be in the preferences before the model and the view are made,
 * because the first screen depends on it.
 */
#include "RootView.h"
#include "AppTestSupport.h"
#include "ChatsPage.h"
#include "TevraPalette.h"

#include <QLabel>

using namespace tevra;
using namespace tevra::test;

namespace {

AccountSnapshot withStatus(AccountStatus status) {
    AccountSnapshot s;
    s.status = status;
    return s;
}

} // namespace

TEST(RootViewChoiceTest, TableOfAccountStates) {
    using S = AccountStatus;
    const auto login = RootView::Screen::login;
    const auto chats = RootView::Screen::chats;
    // A running logout gives the login screen whatever else is set. Without one, loggedIn and
    // unsupported give the chats, and loggedOut, linking and loggingOut give the login. The
    // remembered login decides only for unknown, the state before the account has answered.
    const struct {
        S status;
        bool loggingOut;
        bool remembered;
        RootView::Screen screen;
    } cases[] = {
        {S::loggedIn, true, true, login},    {S::unsupported, true, false, login},
        {S::loggedOut, false, true, login},  {S::linking, false, true, login},
        {S::loggingOut, false, true, login}, {S::unsupported, false, false, chats},
        {S::loggedIn, false, false, chats},  {S::unknown, false, true, chats},
        {S::unknown, false, false, login},   {S::unknown, true, true, login},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RootView::choose(c.status, c.loggingOut, c.remembered), c.screen)
            << int(c.status) << c.loggingOut << c.remembered;
}

TEST(RootViewChoiceTest, RememberedLoginReadsBothKeys) {
    QTemporaryDir dir;
    // A file in a temporary folder keeps the test away from the user's own settings and starts
    // with neither key present.
    QSettings prefs(dir.path() + "/p.ini", QSettings::IniFormat);
    EXPECT_FALSE(RootView::rememberedLogin(prefs));
    prefs.setValue(AccountModel::logoutPendingKey(), true);
    EXPECT_FALSE(RootView::rememberedLogin(prefs));
    prefs.setValue(AccountModel::lastLoggedInKey(), true);
    EXPECT_FALSE(RootView::rememberedLogin(prefs)); // an unfinished logout
    prefs.setValue(AccountModel::logoutPendingKey(), false);
    EXPECT_TRUE(RootView::rememberedLogin(prefs));
    // A missing key has to read like false, as in a profile where no logout was ever begun.
    prefs.remove(AccountModel::logoutPendingKey());
    EXPECT_TRUE(RootView::rememberedLogin(prefs));
}

TEST(RootViewTest, FollowsTheAccountAndMakesEachScreenAfresh) {
    AppHarness h;
    // With no pending logout stored, this key alone makes the login remembered, so the still
    // unknown status leads to the chats.
    h.prefs->setValue(AccountModel::lastLoggedInKey(), true);
    AppModel& model = h.make();
    int logins = 0;
    RootView::Parts parts;
    // Called each time a login screen is needed, so the counter shows rebuilding; the object name
    // proves that the view on show came from here.
    parts.login = [&](AppModel*, AccountModel*) {
        ++logins;
        auto* w = new QLabel(QStringLiteral("login"));
        w->setObjectName(QStringLiteral("testLogin"));
        return w;
    };
    int pages = 0;
    // Builds a real page, since the root view expects a ChatsPage, and counts it.
    parts.chatsPage = [&](AppModel* m, ChatHub* hub, AccountModel* account, QWidget* parent) {
        ++pages;
        return new ChatsPage(m, hub, account, {}, parent);
    };
    RootView root(&model, &model.account(), parts);
    root.resize(1100, 720);

    // A remembered login shows the chats page from the first frame, before any reply.
    EXPECT_EQ(root.screen(), RootView::Screen::chats);
    ASSERT_NE(root.chatsPage(), nullptr);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(root.palette().color(QPalette::Highlight), TevraPalette::rust());

    model.account().apply(withStatus(AccountStatus::loggedOut));
    EXPECT_EQ(root.screen(), RootView::Screen::login);
    // The page of the old login must be gone, not merely hidden behind the login screen.
    EXPECT_EQ(root.chatsPage(), nullptr);
    ASSERT_NE(root.loginView(), nullptr);
    EXPECT_EQ(root.loginView()->objectName(), QStringLiteral("testLogin"));
    EXPECT_EQ(logins, 1);

    // An unchanged choice keeps the screen it has.
    model.account().apply(withStatus(AccountStatus::linking));
    // Linking is another status with the same screen. Building the login view again here would
    // throw away what the user is in the middle of.
    EXPECT_EQ(logins, 1);

    model.account().apply(withStatus(AccountStatus::loggedIn));
    EXPECT_EQ(root.screen(), RootView::Screen::chats);
    // A second page, not the first one brought back, so nothing from before the logout can still
    // be on show.
    EXPECT_EQ(pages, 2);

    // Logging out shows the login screen at once, while the status is still loggedIn.
    model.account().beginLogout();
    EXPECT_TRUE(model.account().loggingOut());
    EXPECT_EQ(root.screen(), RootView::Screen::login);
    EXPECT_EQ(logins, 2);
}

TEST(RootViewTest, WithoutLoginViewAPlainPlaceholderShows) {
    AppHarness h;
    AppModel& model = h.make();
    // No parts are given, so there is no login factory to call. The view still has to offer
    // something instead of a null widget.
    RootView root(&model, &model.account());
    EXPECT_EQ(root.screen(), RootView::Screen::login);
    ASSERT_NE(root.loginView(), nullptr);
    QList<QLabel*> labels = root.loginView()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.first()->text().contains(QStringLiteral("not part of this build")));

    // Where the account is unsupported there is nothing to log in to, so the chats must be
    // reachable even without a login view.
    model.account().apply(withStatus(AccountStatus::unsupported));
    EXPECT_EQ(root.screen(), RootView::Screen::chats);
}
