/*
 * Checks the path from host state, paired devices and relay link to the text and image of the
 * tray. The first two tests build MenuBarStatus values directly, comparing their wording and
 * equality and sampling a pixel of the drawn icon. The feed tests drive an AppModel through
 * AppHarness, raising host replies, account snapshots and relay events, and read the result from
 * the feed's current value or its subscriber. The feed has to exist before the change under test,
 * since the tests compare its value before and after.
 */
#include "MenuBarStatus.h"
#include "AppTestSupport.h"
#include "MenuBarStatusFeed.h"
#include "PrimaryHost.h"
#include "TrayIconImage.h"

using namespace tevra;
using namespace tevra::test;

namespace {

// The id doubles as the name, so a test tells phones apart by one letter; two entries made with
// the same id stand for the same phone.
ConnectionStatus device(const QString& id, const QString& status) {
    ConnectionStatus c;
    c.id = id;
    c.name = id;
    c.status = status;
    return c;
}

// Has the shape of the state a host sends with its ready, reduced to the device list.
QJsonObject devicesState(const QJsonArray& devices) {
    return {{QStringLiteral("devices"), devices}};
}

} // namespace

TEST(MenuBarStatusTest, StatesAndSummaries) {
    using K = MenuBarStatus::Kind;
    using L = MenuBarStatus::PhoneLink;
    // Five entries that must count as two phones: A is listed twice but counts once, B is offline,
    // C counts, and D does not because the status word is matched with its case, so "Connected" is
    // not "connected".
    const QList<ConnectionStatus> two = {device("A", "connected"), device("B", "offline"),
                                         device("A", "connected"), device("C", "connected"),
                                         device("D", "Connected")};
    // Each row gives the three inputs and what must come out. The rows that are not ready carry
    // connected devices and a live link on purpose: the runtime state has to win over both. Among
    // the ready rows, a connected phone wins over the link, and the link decides only when there
    // is no such phone.
    const struct {
        RuntimeState state;
        QList<ConnectionStatus> devices;
        L link;
        K kind;
        int phones;
        const char* summary;
    } cases[] = {
        {RuntimeState::stopped(), two, L::up, K::stopped, 0, "Stopped"},
        {RuntimeState::starting(), two, L::up, K::starting, 0, "Starting\u2026"},
        {RuntimeState::sleeping(), two, L::up, K::sleeping, 0, "Paused while the computer sleeps"},
        {RuntimeState::failed("x"), two, L::up, K::failed, 0, "Host unavailable"},
        {RuntimeState::failed("x"), {}, L::down, K::failed, 0, "Host unavailable"},
        {RuntimeState::ready(), {}, L::up, K::waiting, 0, "Waiting for phone"},
        {RuntimeState::ready(), {device("B", "offline")}, L::up, K::waiting, 0, "Waiting for phone"},
        // No relay: no phone can connect, so nothing waits for one.
        {RuntimeState::ready(), {}, L::down, K::unlinked, 0, "Phone link not connected"},
        {RuntimeState::ready(),
         {device("B", "offline")},
         L::down,
         K::unlinked,
         0,
         "Phone link not connected"},
        {RuntimeState::ready(), {}, L::connecting, K::linking, 0, "Connecting to the relay\u2026"},
        {RuntimeState::ready(),
         {device("A", "connected")},
         L::up,
         K::connected,
         1,
         "Connected \u00b7 1 phone"},
        {RuntimeState::ready(), two, L::up, K::connected, 2, "Connected \u00b7 2 phones"},
        // A phone that is connected (through the account) counts whatever the hosts' relays say.
        {RuntimeState::ready(), two, L::down, K::connected, 2, "Connected \u00b7 2 phones"},
    };
    for (const auto& c : cases) {
        const MenuBarStatus s(c.state, c.devices, c.link);
        EXPECT_EQ(s.kind(), c.kind) << c.summary;
        // The count has a meaning only for the connected kind; the zeros in the other rows are
        // fillers and are not compared.
        if (c.kind == K::connected) {
            EXPECT_EQ(s.phones(), c.phones);
        }
        // The table holds its texts as UTF-8 bytes, and the ellipsis and the middle dot take more
        // than one byte each, so they are decoded before comparing.
        EXPECT_EQ(s.summary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(s.itemText(), QStringLiteral("Tevra \u2014 ") + QString::fromUtf8(c.summary));
    }
    EXPECT_EQ(MenuBarStatus::connected(2), MenuBarStatus::connected(2));
    EXPECT_NE(MenuBarStatus::connected(2), MenuBarStatus::connected(3));
    // The failure text takes no part in equality, so a host that fails again with other words does
    // not look like a new status.
    EXPECT_EQ(MenuBarStatus(RuntimeState::failed("a"), {}), MenuBarStatus(RuntimeState::failed("b"), {}));
}

TEST(MenuBarStatusTest, TheDotShowsOnlyWhileConnected) {
    // Samples the middle of the place where the dot belongs. Comparing two channels avoids tying
    // the test to an exact colour, and a blank pixel, whose channels are equal, counts as no dot.
    auto dotted = [](const MenuBarStatus& s) {
        const QImage img = TrayIconImage::image(s, 32);
        const QPointF c = TrayIconImage::dotRect(32).center();
        const QColor at = img.pixelColor(c.toPoint());
        return at.green() > at.red(); // the green of the dot, not the rust of the mark
    };
    EXPECT_TRUE(dotted(MenuBarStatus::connected(1)));
    EXPECT_FALSE(dotted(MenuBarStatus::of(MenuBarStatus::Kind::waiting)));
    EXPECT_FALSE(dotted(MenuBarStatus::of(MenuBarStatus::Kind::failed)));
    EXPECT_FALSE(TrayIconImage::icon(MenuBarStatus()).isNull());
}

TEST(MenuBarStatusFeedTest, CountsEachPhoneOnceAcrossHostsAndTheAccount) {
    AppHarness h;
    AppModel& model = h.make();
    // Made before the model starts, so the first value the subscriber gets is the stopped one.
    MenuBarStatusFeed feed(&model);
    QList<MenuBarStatus> seen;
    feed.subscribe(&feed, [&](const MenuBarStatus& s) { seen << s; });
    ASSERT_EQ(seen.size(), 1); // the current value at once
    EXPECT_EQ(seen.last().kind(), MenuBarStatus::Kind::stopped);

    model.start();
    // A is connected and B offline, so the host alone gives one phone.
    h.ready(devicesState({QJsonObject{{"id", "A"}, {"status", "connected"}},
                          QJsonObject{{"id", "B"}, {"status", "offline"}}}));
    ASSERT_TRUE(model.host().runtimeState().isReady());
    EXPECT_EQ(feed.current(), MenuBarStatus::connected(1));

    // The account's phones: A (also paired with the host), C online, D offline.
    AccountSnapshot account;
    LinkedPhone a;
    a.deviceId = "A";
    a.online = true;
    LinkedPhone c;
    c.deviceId = "C";
    c.online = true;
    LinkedPhone d;
    d.deviceId = "D";
    d.online = false;
    account.phones = {a, c, d};
    // Not logged in: the account's phones do not count, even online.
    account.status = AccountStatus::linking;
    // The snapshot already lists A and C as online, so a count of 2 here would mean that the login
    // status was ignored.
    model.account().apply(account);
    EXPECT_EQ(feed.current(), MenuBarStatus::connected(1));
    // Logged in: C counts, A only once.
    account.status = AccountStatus::loggedIn;
    model.account().apply(account);
    // The host gives A and the account gives A and C: three mentions, two different ids, hence 2.
    EXPECT_EQ(feed.current(), MenuBarStatus::connected(2));
    EXPECT_TRUE(feed.current().summary().endsWith(QStringLiteral("phones")));

    // An equal status is not published again.
    const int before = seen.size();
    // B disappears from the host's list, so the input did change, but the count stays at 2 and the
    // subscriber must hear nothing.
    h.ready(devicesState({QJsonObject{{"id", "A"}, {"status", "connected"}}}));
    EXPECT_EQ(feed.current(), MenuBarStatus::connected(2));
    EXPECT_EQ(seen.size(), before);

    model.prepareForSleep();
    EXPECT_EQ(seen.last().kind(), MenuBarStatus::Kind::sleeping);
}

TEST(MenuBarStatusFeedTest, WithNoPhoneItSaysWhetherThePhoneLinkIsUp) {
    AppHarness h;
    h.startReady(); // with a project folder, whose host has no relay
    MenuBarStatusFeed feed(h.model.get());
    // The two flags give three outcomes below: inactive is unlinked, active but not connected is
    // linking, and both set means a phone can be waited for.
    auto relay = [](bool active, bool connected) {
        return QJsonObject{{"relay", QJsonObject{{"active", active}, {"connected", connected}}}};
    };
    // A host without a relay: no phone can reach it, so the tray does not wait for one.
    ASSERT_TRUE(h.model->host().runtimeState().isReady());
    EXPECT_EQ(feed.current().kind(), MenuBarStatus::Kind::unlinked);
    EXPECT_EQ(feed.current().summary(), QStringLiteral("Phone link not connected"));
    h.primaryEvent(QStringLiteral("host.state"), relay(true, false));
    EXPECT_EQ(feed.current().summary(), QStringLiteral("Connecting to the relay\u2026"));
    h.primaryEvent(QStringLiteral("host.state"), relay(true, true));
    EXPECT_EQ(feed.current().summary(), QStringLiteral("Waiting for phone"));
    // The link can also go away again; the feed must not stay at the best state it has seen.
    h.primaryEvent(QStringLiteral("host.state"), relay(false, false));
    EXPECT_EQ(feed.current().summary(), QStringLiteral("Phone link not connected"));
    // A ready that brings its relay along waits for a phone again.
    h.ready(relay(true, true));
    EXPECT_EQ(feed.current().summary(), QStringLiteral("Waiting for phone"));
}
