// The login screen against the real application and account models, driven by the stand-in
// host through the real supervisor: a login by code from the first start to the linked
// phone, the code read back from the screen, copy, expiry and renewal, and a failed host.

#include "LoginView.h"
#include "AccountModel.h"
#include "AppModel.h"
#include "InlineError.h"
#include "LayoutCheck.h"
#include "LinkQRImage.h"
#include "LoginCodeClipboard.h"
#include "LogoutFlow.h"
#include "ManualScheduler.h"
#include "PrimaryHost.h"
#include "QRDecode.h"
#include "StandInApp.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

const QString kGettingNew = QString::fromUtf8("Getting a new code…");

class LoginViewTest : public ::testing::Test {
protected:
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    // The view holds pointers to models owned by the app, so it has to go first.
    void TearDown() override { view.reset(); }

    void show() {
        // Takes the models' addresses, so app.make must have run. A test may call show() again to
        // get a view built at another clock time.
        view = std::make_unique<LoginView>(&app.model->host(), &app.account(), clock);
        view->resize(1000, 720);
        view->show();
        settle();
    }

    static void settle(int ms = 50) {
        // The condition never holds, so the wait lasts the full time and lets queued events,
        // layout and painting run.
        waitUntil([] { return false; }, ms);
    }

    bool waitState(LoginView::State state, int ms = 20000) {
        // The time is an upper limit, not a delay: the wait ends as soon as the state is reached.
        return waitUntil([&] { return view->state() == state; }, ms);
    }

    template <typename T> T* find(const QString& name) const { return view->findChild<T*>(name); }

    // The texts of the labels shown, in no particular order.
    QStringList shownTexts() const {
        QStringList out;
        // isVisibleTo asks about visibility relative to the view, so labels on pages that are not
        // current are left out.
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->isVisibleTo(view.get()) && !l->text().isEmpty())
                out << l->text();
        return out;
    }

    QList<QJsonArray> accountCalls(const QString& command) {
        QList<QJsonArray> out;
        const CallResult r = app.command(QStringLiteral("standin.account.received"));
        for (const QJsonValue& v : r.value.value_or(QJsonValue()).toArray())
            if (v.toObject().value(QStringLiteral("command")).toString() == command)
                out.append(v.toObject().value(QStringLiteral("args")).toArray());
        return out;
    }

    // Saves the screen as it looks and checks it for layout faults.
    void grab(const QString& name) {
        // Lets pending layout and painting finish, so that the picture and the layout check see
        // the final geometry.
        settle(150);
        const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/account-views/grabs");
        QDir().mkpath(dir);
        EXPECT_TRUE(view->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        // Joined into one string and compared with an empty one, so that a failure prints the
        // faults themselves and the screen's name.
        EXPECT_EQ(layoutFaults(view.get()).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
    }

    std::optional<QString> shownCode() const {
        // Decodes the pixels the widget draws rather than asking it for its payload, so a code
        // drawn wrongly fails too.
        auto* image = find<LinkQRImage>(QStringLiteral("linkQR"));
        return image ? decodeQR(image->grab().toImage()) : std::nullopt;
    }

    StandInApp app;
    // Moved by hand from the real time, so that it agrees with the times the host hands out.
    std::shared_ptr<ManualScheduler> clock =
        std::make_shared<ManualScheduler>(QDateTime::currentDateTimeUtc());
    // Declared after the app and the clock, hence destroyed before them even without the reset in
    // TearDown.
    std::unique_ptr<LoginView> view;
};

// The name carries outer whitespace and markup on purpose: the screen has to trim the one and show
// the other as plain characters.
const QJsonObject kLoggedOut{
    {"account", QJsonObject{{"status", "logged_out"},
                            {"device", QJsonObject{{"deviceId", "mac-7"}, {"name", " Lab <i>Mac</i> \n"}}}}}};

TEST_F(LoginViewTest, ALoginByCodeFromTheFirstStartToTheLinkedPhone) {
    app.make(true, kLoggedOut);
    show();
    // The view is shown before the host starts, which is the only way to see this state.
    EXPECT_EQ(view->state(), LoginView::State::starting);
    EXPECT_TRUE(shownTexts().contains(QString::fromUtf8("Starting Tevra…")));
    grab(QStringLiteral("login-starting"));

    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitState(LoginView::State::qrLogin));
    // A copy, because the expiry is still needed after the view is rebuilt below, whatever the
    // account's snapshot holds by then.
    const LinkQR qr = *app.account().snapshot().qr;
    EXPECT_EQ(shownCode(), qr.payload) << "the screen's QR code carries the login code";
    auto* mac = find<QLabel>(QStringLiteral("loginMacName"));
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->text(), QStringLiteral("This computer: Lab <i>Mac</i>"));
    EXPECT_EQ(mac->textFormat(), Qt::PlainText);
    // For screen readers: the header is a heading, the code one image.
    QAccessibleInterface* header =
        QAccessible::queryAccessibleInterface(find<QLabel>(QStringLiteral("loginHeader")));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->role(), QAccessible::Heading);
    EXPECT_EQ(header->text(QAccessible::Name), QStringLiteral("Log in to Tevra by QR code"));
    QAccessibleInterface* code =
        QAccessible::queryAccessibleInterface(find<LinkQRImage>(QStringLiteral("linkQR")));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->role(), QAccessible::Graphic);
    EXPECT_EQ(code->text(QAccessible::Name), QStringLiteral("Login QR code"));
    EXPECT_EQ(code->childCount(), 0);

    // The countdown follows the view's clock, from the time the view was built.
    view.reset();
    // 66.4 s before the expiry: one tick later 65.4 s are left, shown as 1:05, and the next leaves
    // 64.4 s, shown as 1:04. The extra 0.4 s keeps the readings away from a whole-second border.
    clock->moveTo(qr.expiresAt->addSecs(-66).addMSecs(-400));
    show();
    clock->advance(1);
    EXPECT_EQ(view->expiryText(), QStringLiteral("The code renews in 1:05"));
    clock->advance(1);
    EXPECT_EQ(view->expiryText(), QStringLiteral("The code renews in 1:04"));
    EXPECT_FALSE(view->overlayShown());
    grab(QStringLiteral("login-qr"));

    // The phone scans the code and confirms; the login completes.
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.linking"), {QStringLiteral("Ada's <b>phone</b>")}).ok());
    ASSERT_TRUE(waitState(LoginView::State::linking));
    auto* linking = find<QWidget>(QStringLiteral("loginLinking"));
    ASSERT_TRUE(linking);
    EXPECT_TRUE(shownTexts().contains(QString::fromUtf8("Logging in with Ada's <b>phone</b>…")));
    QAccessibleInterface* combined = QAccessible::queryAccessibleInterface(linking);
    ASSERT_TRUE(combined);
    // The labels inside are not exposed one by one; the container's name carries their text,
    // starting with the line on screen.
    EXPECT_EQ(combined->childCount(), 0) << "one element";
    EXPECT_TRUE(combined->text(QAccessible::Name)
                    .startsWith(QString::fromUtf8("Logging in with Ada's <b>phone</b>…")));
    // Goes through hidden labels as well. Phone and account names come from outside, and a label
    // left to detect the format itself would render the <b> instead of showing it.
    for (QLabel* l : view->findChildren<QLabel*>())
        if (!l->text().isEmpty()) {
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        }
    grab(QStringLiteral("login-linking"));

    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.login"),
                    {QJsonObject{{"accountId", "acc-1"}, {"name", "Ada"}, {"email", "ada@example.org"}},
                     QJsonArray()})
            .ok());
    // The end of the login is read from the account model, not from the view's state.
    ASSERT_TRUE(waitUntil([&] { return app.account().snapshot().status == AccountStatus::loggedIn; }, 20000));
}

TEST_F(LoginViewTest, CopyingTheCodeMarksItSecretAndTheLoginTakesItOffTheClipboard) {
    app.make(true, kLoggedOut);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitState(LoginView::State::qrLogin));
    const QString payload = app.account().snapshot().qr->payload;
    auto* copy = find<QPushButton>(QStringLiteral("copyLinkCode"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy link code"));
    auto* renew = find<QToolButton>(QStringLiteral("loginNewCode"));
    ASSERT_TRUE(renew);
    // Runs the outstanding layout first; otherwise the geometry recorded below might not be the
    // final one.
    QApplication::processEvents();
    // "Copied" is shorter than "Copy link code", so a button sized to its text would shrink and
    // shift its neighbour. Both rectangles are compared after the click.
    const QRect copyBefore = copy->geometry();
    const QRect renewBefore = renew->geometry();

    copy->click();
    QApplication::processEvents();
    EXPECT_EQ(copy->geometry(), copyBefore) << "the button keeps its width";
    EXPECT_EQ(renew->geometry(), renewBefore) << "the row does not jump";
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), payload);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    EXPECT_TRUE(view->copied());

    // Two presses 1 s apart: the label returns 1.8 s after the first.
    clock->advance(1);
    copy->click();
    // 1 + 0.79 = 1.79 s after the first press the label still stands, and at 1.81 s it is back.
    // Had the second press restarted the time, it would have stayed until 2.8 s.
    clock->advance(0.79);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    clock->advance(0.02);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy link code"));
    EXPECT_FALSE(view->copied());

    ASSERT_TRUE(app.command(QStringLiteral("standin.account.linking"), {QStringLiteral("Ada's phone")}).ok());
    ASSERT_TRUE(waitState(LoginView::State::linking));
    // Linking only means that a phone has scanned the code; it may still be needed, so the removal
    // waits for loggedIn.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), payload) << "the login is not done yet";
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.login"),
                            {QJsonObject{{"accountId", "acc-1"}, {"name", "Ada"}}, QJsonArray()})
                    .ok());
    ASSERT_TRUE(waitUntil([&] { return app.account().snapshot().status == AccountStatus::loggedIn; }, 20000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()) << "the used code left the clipboard";
}

TEST_F(LoginViewTest, AnExpiringCodeIsVeiledRenewedOnceAndLeavesTheClipboard) {
    app.make(true, kLoggedOut);
    ASSERT_TRUE(app.startReady());
    // The code must be there before the view is built, because the clock is set from its expiry.
    ASSERT_TRUE(waitUntil([&] { return app.account().snapshot().qr.has_value(); }, 20000));
    const LinkQR first = *app.account().snapshot().qr;
    // Built 3 s before the expiry, the view ticks 2, 1 and 0 s before it.
    clock->moveTo(first.expiresAt->addSecs(-3));
    // The view has to see the code while it is still valid: passing the expiry under its eyes is
    // what makes it ask for a renewal.
    show();
    ASSERT_EQ(view->state(), LoginView::State::qrLogin);
    find<QPushButton>(QStringLiteral("copyLinkCode"))->click();
    // The reply is held back for 1.5 s of real time, so the request is still running while the
    // veil, the buttons and the further ticks are checked.
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.script"),
                    {QStringLiteral("tevra.desktop.account.refreshQr"), QJsonObject{{"delayMs", 1500}}})
            .ok());
    // The renewed code lives long past the clock of this test.
    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.set"), {QJsonObject{{"qrLifetimeMs", 600000}}}).ok());
    // Earlier requests may already be in the record, so only the difference to this count is
    // compared at the end.
    const qsizetype before = accountCalls(QStringLiteral("tevra.desktop.account.refreshQr")).size();

    clock->advance(1);
    EXPECT_EQ(view->expiryText(), QStringLiteral("The code renews in 0:02"));
    clock->advance(1);
    EXPECT_EQ(view->expiryText(), QStringLiteral("The code renews in 0:01"));
    // With one second left the code can still be scanned, so neither the veil nor the clipboard
    // removal may come early.
    EXPECT_FALSE(view->overlayShown());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first.payload);
    clock->advance(1);
    // The third tick meets zero seconds left. Veil, renewal request and clipboard removal all have
    // to follow from this one step, as no event loop wait comes between.
    EXPECT_TRUE(view->overlayShown()) << "the expired code is veiled from the next tick on";
    EXPECT_EQ(view->expiryText(), kGettingNew);
    EXPECT_TRUE(app.account().refreshingQr());
    // A second request is barred while one runs, but copying stays possible.
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("loginNewCode"))->isEnabled());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("copyLinkCode"))->isEnabled());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()) << "the expired code left the clipboard";
    grab(QStringLiteral("login-renewing"));

    // Ticks while it stays expired ask for nothing more.
    clock->advance(1);
    // These ticks pass on the hand-moved clock at once, well inside the 1.5 s the request takes,
    // so they hit a code that is expired and already being renewed.
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return !app.account().refreshingQr(); }, 10000));
    // Waited for apart from the request: the veil lifts only when the screen has a code that is
    // valid on its own clock, which the long lifetime set above provides.
    ASSERT_TRUE(waitUntil([&] { return !view->overlayShown(); }, 10000));
    EXPECT_NE(app.account().snapshot().qr->payload, first.payload);
    EXPECT_EQ(shownCode(), app.account().snapshot().qr->payload);
    // Exactly one more request, although three ticks found the code expired.
    EXPECT_EQ(accountCalls(QStringLiteral("tevra.desktop.account.refreshQr")).size(), before + 1);
}

TEST_F(LoginViewTest, AFailedRenewalShowsItsErrorUnderTheCodeUnlessTheAccountHasOne) {
    QJsonObject controls = kLoggedOut;
    // value() returns a copy, so the changed object has to be put back into the controls below.
    QJsonObject account = controls.value("account").toObject();
    account.insert("qr", QJsonObject{{"payload", "tevra-login:fixed"}});
    controls.insert("account", account);
    app.make(true, controls);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitState(LoginView::State::qrLogin));
    // Without an expiry there is nothing to count down, and the ticks below must not take the
    // missing time for one that has passed.
    EXPECT_EQ(view->expiryText(), QString()) << "a code without an expiry has no countdown";
    clock->advance(5);
    EXPECT_FALSE(view->overlayShown()) << "and never expires";

    ASSERT_TRUE(app.command(QStringLiteral("standin.account.script"),
                            {QStringLiteral("tevra.desktop.account.refreshQr"),
                             QJsonObject{{"error", "relay unreachable"}, {"delayMs", 800}}})
                    .ok());
    auto* renew = find<QToolButton>(QStringLiteral("loginNewCode"));
    // The button's state and the veil are checked right after the click, without an event loop
    // wait: both must change in the click itself. The 800 ms delay keeps the request open
    // meanwhile.
    renew->click();
    EXPECT_FALSE(renew->isEnabled());
    EXPECT_TRUE(view->overlayShown()) << "a running request veils the code";
    ASSERT_TRUE(waitUntil([&] { return app.account().actionError().has_value(); }, 10000));
    // The failure ends the request and brings the old code back, which has no expiry and so still
    // stands. The button is free for another try.
    EXPECT_TRUE(renew->isEnabled());
    EXPECT_FALSE(view->overlayShown());
    EXPECT_EQ(view->errorText(), QStringLiteral("Could not get a new QR code: relay unreachable"));
    grab(QStringLiteral("login-renewal-failed"));

    ASSERT_TRUE(
        app.command(QStringLiteral("standin.account.set"), {QJsonObject{{"error", "Account service down"}}})
            .ok());
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.push")).ok());
    // Nothing here clears the failed renewal's error first, so the change of text shows which of
    // the two takes precedence.
    ASSERT_TRUE(waitUntil([&] { return view->errorText() == QStringLiteral("Account service down"); }, 10000))
        << "the account's own error wins";
}

TEST_F(LoginViewTest, WithoutACodeTheScreenWaitsAndTriesAgain) {
    QJsonObject controls = kLoggedOut;
    QJsonObject account = controls.value("account").toObject();
    // Linking without a phone's name, so the line below is the bare "Logging in…" instead of
    // "Logging in with …".
    account.insert("status", "linking");
    controls.insert("account", account);
    app.make(true, controls);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitState(LoginView::State::linking));
    EXPECT_TRUE(shownTexts().contains(QString::fromUtf8("Logging in…")));

    // The phone gave up: logged out, and the host has no code yet.
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.script"),
                            {QStringLiteral("tevra.desktop.account.state"),
                             QJsonObject{{"reply", QJsonObject{{"status", "logged_out"}}}, {"times", 1000}}})
                    .ok());
    // The scripted reply has no code and is repeated for up to 1000 state requests, so a later one
    // cannot bring a code and move the screen on while it is checked.
    ASSERT_TRUE(waitState(LoginView::State::gettingCode));
    auto* again = find<QPushButton>(QStringLiteral("loginTryAgain"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isEnabled());
    grab(QStringLiteral("login-getting-code"));
}

TEST_F(LoginViewTest, AFailedHostOffersRetryAndDiagnostics) {
    app.make(true, QJsonObject{{"crashAtStart", 3}});
    show();
    // Only start(), not startReady(): this host is meant to fail, so there is no ready state to
    // wait for.
    app.model->start();
    ASSERT_TRUE(waitState(LoginView::State::failed, 30000));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Tevra could not start")));
    EXPECT_FALSE(view->errorText().isEmpty());
    // The screen passes on the host's own message rather than a text of its own.
    EXPECT_EQ(view->errorText(), app.model->host().runtimeState().message);
    grab(QStringLiteral("login-failed"));

    QList<std::optional<NavigationPage>> requests;
    QList<RuntimeState> states;
    // Declared after both lists, so it is destroyed before them and no late signal can reach a
    // list that is gone.
    QObject listening; // the connections end with the test's lists
    QObject::connect(app.model.get(), &AppModel::settingsRequested, &listening,
                     [&](std::optional<NavigationPage> page) { requests.append(page); });
    // Starts on another page, so that the move to advanced below is a real change made by the
    // diagnostics button.
    app.model->setSelection(NavigationPage::agents);
    find<QPushButton>(QStringLiteral("loginDiagnostics"))->click();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0), NavigationPage::advanced);
    EXPECT_EQ(app.model->selection(), NavigationPage::advanced);
    find<QToolButton>(QStringLiteral("loginSettings"))->click();
    ASSERT_EQ(requests.size(), 2);
    // The settings button names no page, which leaves the selection as it is; diagnostics names
    // advanced.
    EXPECT_EQ(requests.at(1), std::nullopt) << "the page selected before";

    // Retry restarts the host: it leaves the failed state (and fails again here).
    QObject::connect(&app.model->host(), &PrimaryHost::runtimeStateChanged, &listening,
                     [&] { states.append(app.model->host().runtimeState()); });
    find<QPushButton>(QStringLiteral("loginRetry"))->click();
    // The first change has to come within the click, before any event loop wait: stopped first,
    // then starting. The lists hold the state as it was at each signal, so a quick later change
    // does not hide the order.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_TRUE(states.front().isStopped());
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 2; }, 10000));
    EXPECT_TRUE(states.at(1).isStarting());
}

} // namespace

namespace {

// The counterpart to the renewal test: there the code expires while the view watches and the view
// asks for a new one; here it is past its expiry from the view's first look, so the view only
// veils it.
TEST_F(LoginViewTest, ACodeAlreadyExpiredWhenShownIsVeiledButNotRenewedByTheScreen) {
    app.make(true, kLoggedOut);
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitUntil([&] { return app.account().snapshot().qr.has_value(); }, 20000));
    const LinkQR code = *app.account().snapshot().qr;
    const qsizetype before = accountCalls(QStringLiteral("tevra.desktop.account.refreshQr")).size();
    // Moved before show(), so the view never sees this code valid.
    clock->moveTo(code.expiresAt->addSecs(1));
    show();
    ASSERT_EQ(view->state(), LoginView::State::qrLogin);
    EXPECT_TRUE(view->overlayShown());
    EXPECT_EQ(view->expiryText(), kGettingNew);
    // Two ticks give the view the chance to ask for a renewal; the count below must stay as it
    // was.
    clock->advance(1);
    clock->advance(1);
    EXPECT_FALSE(app.account().refreshingQr());
    EXPECT_EQ(accountCalls(QStringLiteral("tevra.desktop.account.refreshQr")).size(), before)
        << "its renewal is the account model's";

    // Sleep pauses the screen, code or not; waking brings the code back.
    app.model->prepareForSleep();
    // Waits for the state instead of checking it at once, as the change need not be finished when
    // prepareForSleep returns.
    ASSERT_TRUE(waitState(LoginView::State::sleeping));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Paused while your computer sleeps")));
    app.model->resumeAfterSleep();
    ASSERT_TRUE(waitState(LoginView::State::qrLogin));
}

TEST_F(LoginViewTest, ALogoutShowsTheRemovalUntilTheHostReportsTheLoggedOutAccount) {
    app.make(true, kLoggedIn);
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitUntil([&] { return app.account().snapshot().status == AccountStatus::loggedIn; }, 20000));
    // Holds the reply back for a second, so that the logout is still under way when the removal
    // screen is checked.
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.script"),
                            {QStringLiteral("tevra.desktop.account.logout"), QJsonObject{{"delayMs", 1000}}})
                    .ok());
    show();
    app.model->logout().logOut();
    // Checked straight after logOut(): the screen must change with the request, not with the
    // host's reply.
    ASSERT_EQ(view->state(), LoginView::State::loggingOut);
    EXPECT_TRUE(shownTexts().contains(QString::fromUtf8("Logging out…")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral(
        "This computer's chats are being removed. They stay on your phone and your computers.")));
    grab(QStringLiteral("login-logging-out"));
    // A longer limit than usual, because the host restarts before it can offer a code.
    ASSERT_TRUE(waitState(LoginView::State::qrLogin, 40000)) << "the restarted host offers a login code";
}

} // namespace

namespace {

// A phone scanned the code but the user will not confirm on it (wrong phone, phone gone):
// "Cancel" drops the half-made login and shows a fresh code; a host that cannot cancel
// leaves the login as it was and says why.
TEST_F(LoginViewTest, CancelLeavesALoginUnderWayAndReturnsToAFreshCode) {
    app.make(true, kLoggedOut);
    show();
    ASSERT_TRUE(app.startReady());
    ASSERT_TRUE(waitState(LoginView::State::qrLogin));
    // Kept to prove at the end that the code already scanned is not shown again.
    const QString firstCode = app.account().snapshot().qr->payload;
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.linking"), {QStringLiteral("Ada's phone")}).ok());
    ASSERT_TRUE(waitState(LoginView::State::linking));
    auto* cancel = find<QPushButton>(QStringLiteral("loginCancelLinking"));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisibleTo(view.get()));
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(cancel->accessibleName().isEmpty());
    // A screen reader still hears the linking texts as one element, and the button apart.
    QAccessibleInterface* combined = QAccessible::queryAccessibleInterface(find<QWidget>("loginLinking"));
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->childCount(), 0);
    // The linking container exposes no children to screen readers, so a button inside it could not
    // be reached.
    EXPECT_FALSE(find<QWidget>("loginLinking")->isAncestorOf(cancel));
    grab(QStringLiteral("login-linking-cancel"));

    // The host cannot cancel this time: the login stays, and the screen says so.
    ASSERT_TRUE(app.command(QStringLiteral("standin.account.script"),
                            {QStringLiteral("tevra.desktop.account.logout"),
                             QJsonObject{{"error", "The account service is unreachable."}}})
                    .ok());
    // The button is disabled and relabelled within the click, so a second press cannot send
    // another request while the first is open.
    cancel->click();
    EXPECT_FALSE(cancel->isEnabled()) << "one cancel at a time";
    EXPECT_EQ(cancel->text(), QString::fromUtf8("Cancelling…"));
    // The flag falls on failure as well as on success, so the outcome has to be read from the
    // state and the error below.
    ASSERT_TRUE(waitUntil([&] { return !app.account().cancellingLink(); }, 20000));
    // Gives a wrong change of state time to show before the screen is expected to be linking
    // still.
    settle(100);
    EXPECT_EQ(view->state(), LoginView::State::linking);
    // The text joins the screen's own sentence with the reason the host gave.
    EXPECT_TRUE(view->errorText().contains(QStringLiteral("Could not cancel the login")))
        << view->errorText().toStdString();
    EXPECT_TRUE(view->errorText().contains(QStringLiteral("The account service is unreachable.")));
    EXPECT_TRUE(cancel->isEnabled());
    grab(QStringLiteral("login-linking-cancel-failed"));

    // Again, and the host drops the login: back to a new code, which the screen shows.
    cancel->click();
    // The scripted error applied to the first request only, so this one goes through.
    ASSERT_TRUE(waitState(LoginView::State::qrLogin));
    EXPECT_EQ(app.account().snapshot().status, AccountStatus::loggedOut);
    ASSERT_TRUE(app.account().snapshot().qr);
    EXPECT_NE(app.account().snapshot().qr->payload, firstCode) << "the scanned code is not offered again";
    EXPECT_EQ(shownCode(), app.account().snapshot().qr->payload);
    // The error of the first attempt must not linger over the new code.
    EXPECT_EQ(view->errorText(), QString());
    // Cancelling uses the logout command: one request for the refused attempt and one for the
    // successful one, with none sent twice.
    EXPECT_EQ(accountCalls(QStringLiteral("tevra.desktop.account.logout")).size(), 2);
    grab(QStringLiteral("login-linking-cancelled"));
}

} // namespace
