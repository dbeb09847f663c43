/*
 * Checks how the state of a local or remote chat host becomes the text and coloured dot a person
 * sees, and how pairing offers and device lists are read from JSON. Two builders make connections
 * that differ only in the inputs under test, and tables pair each with its expected line and dot.
 * A remote connection is one whose remote part is set; a local one has a path and a device list
 * instead. The host's runtime state is weighed before the finer details, which is why many rows
 * vary only one input on top of a ready host.
 */
#include "ChatConnection.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Only the status differs between devices. They all share one id, so counting them must not merge
// entries by id.
ConnectionStatus device(const char* status) {
    return ConnectionStatus{QStringLiteral("id"), QStringLiteral("Phone"), QStringLiteral("Relay"),
                            QString::fromUtf8(status)};
}

// The defaults describe a host with no phones and no relay, neither connected nor connecting, so a
// row names only what it changes.
ChatConnection local(RuntimeState state, QList<ConnectionStatus> devices = {}, bool relayConnected = false,
                     bool relayActive = false) {
    ChatConnection c;
    c.id = QStringLiteral("/p");
    c.path = QStringLiteral("/p");
    c.hostState = state;
    c.devices = std::move(devices);
    c.relayConnected = relayConnected;
    c.relayActive = relayActive;
    return c;
}

// Leaves path and devices empty, which is why every remote row below expects no folder and no
// online phone.
ChatConnection remote(RuntimeState state, const char* status, std::optional<QString> error = std::nullopt,
                      std::optional<QString> failure = std::nullopt, bool checking = false) {
    ChatConnection c;
    c.id = QStringLiteral("remote:k");
    c.hostState = state;
    c.remote = RemoteInfo{QStringLiteral("vscode"), QString::fromUtf8(status), error, failure, checking};
    return c;
}

} // namespace

TEST(ChatConnectionLocal, StatusLineAndDot) {
    struct Case {
        ChatConnection c;
        QString line;
        ConnectionDot dot;
    };
    // A host that is not ready shows its own state. Once ready, connected phones come first: two
    // connected and one offline give "2 phones connected". Only the status "connected" counts, so
    // a device marked "online" still yields "No phone online". With no connected phone, a
    // connected relay gives an idle dot, and an unconnected one a waiting dot.
    const Case cases[] = {
        {local(RuntimeState::stopped()), QStringLiteral("Stopped"), ConnectionDot::waiting},
        {local(RuntimeState::starting()), QStringLiteral("Starting\u2026"), ConnectionDot::waiting},
        {local(RuntimeState::sleeping()), QStringLiteral("Paused while the computer sleeps"),
         ConnectionDot::waiting},
        {local(RuntimeState::failed(QStringLiteral("boom"))), QStringLiteral("Stopped: boom"),
         ConnectionDot::error},
        {local(RuntimeState::ready(), {device("connected")}), QStringLiteral("1 phone connected"),
         ConnectionDot::online},
        {local(RuntimeState::ready(), {device("connected"), device("connected"), device("offline")}),
         QStringLiteral("2 phones connected"), ConnectionDot::online},
        {local(RuntimeState::ready(), {device("online")}, true), QStringLiteral("No phone online"),
         ConnectionDot::idle},
        {local(RuntimeState::ready(), {}, true), QStringLiteral("No phone paired yet"), ConnectionDot::idle},
        {local(RuntimeState::ready(), {}, false, true), QStringLiteral("Connecting to the relay\u2026"),
         ConnectionDot::waiting},
        {local(RuntimeState::ready()), QStringLiteral("Not connected"), ConnectionDot::waiting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(c.c.statusLine(), c.line);
        EXPECT_EQ(c.c.dot(), c.dot);
    }
    EXPECT_TRUE(local(RuntimeState::ready(), {device("connected")}).hasOnlinePhone());
    // The same connected device does not count while the host is still starting.
    EXPECT_FALSE(local(RuntimeState::starting(), {device("connected")}).hasOnlinePhone());
    EXPECT_EQ(local(RuntimeState::ready()).emptyListLine(),
              QStringLiteral("No chats yet. Start one with +."));
    // The invitation to start a chat appears only when the host is ready; otherwise the empty list
    // repeats the status line.
    EXPECT_EQ(local(RuntimeState::stopped()).emptyListLine(), QStringLiteral("Stopped"));
}

TEST(ChatConnectionRemote, StatusLineDotAndActions) {
    struct Case {
        ChatConnection c;
        QString line;
        ConnectionDot dot;
        bool recheck;
        bool attention;
    };
    const RuntimeState ready = RuntimeState::ready();
    // A sleeping or starting host hides the remote's own status, so "error" while starting shows
    // only the wait and offers no recheck. On a ready host, waiting shows a given error text as it
    // is, while the error status puts "Could not connect: " before it. The failure not_linked asks
    // for attention but host_offline does not, though both show the same line. A check already
    // running turns off both the recheck and the attention mark. The statuses offline and
    // host_offline read alike, but only offline offers a recheck.
    const Case cases[] = {
        {remote(RuntimeState::sleeping(), "online"), QStringLiteral("Paused while the computer sleeps"),
         ConnectionDot::waiting, false, false},
        {remote(RuntimeState::starting(), "error"), QStringLiteral("Waiting for Tevra to start\u2026"),
         ConnectionDot::waiting, false, false},
        {remote(ready, "online"), QStringLiteral("Online \u00B7 VS Code"), ConnectionDot::online, false,
         false},
        {remote(ready, "connecting"), QStringLiteral("Connecting\u2026"), ConnectionDot::waiting, false,
         false},
        {remote(ready, "pairing"), QStringLiteral("Joining\u2026"), ConnectionDot::waiting, false, false},
        {remote(ready, "waiting", QStringLiteral("Add it on your phone")),
         QStringLiteral("Add it on your phone"), ConnectionDot::waiting, true, false},
        {remote(ready, "waiting", std::nullopt, QStringLiteral("not_linked")),
         QStringLiteral("Waiting for your phone to add it to this computer\u2026"), ConnectionDot::waiting,
         true, true},
        {remote(ready, "waiting", std::nullopt, QStringLiteral("host_offline")),
         QStringLiteral("Waiting for your phone to add it to this computer\u2026"), ConnectionDot::waiting,
         true, false},
        {remote(ready, "error", QStringLiteral("denied")), QStringLiteral("Could not connect: denied"),
         ConnectionDot::error, true, true},
        {remote(ready, "error", std::nullopt, std::nullopt, true), QStringLiteral("Could not connect"),
         ConnectionDot::error, false, false},
        {remote(ready, "offline"), QStringLiteral("Offline \u00B7 its computer is not reachable"),
         ConnectionDot::idle, true, false},
        {remote(ready, "host_offline"), QStringLiteral("Offline \u00B7 its computer is not reachable"),
         ConnectionDot::idle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(c.c.statusLine(), c.line);
        EXPECT_EQ(c.c.dot(), c.dot);
        EXPECT_EQ(c.c.offersRecheck(), c.recheck);
        EXPECT_EQ(c.c.statusNeedsAttention(), c.attention);
        EXPECT_FALSE(c.c.folder());
        EXPECT_FALSE(c.c.hasOnlinePhone());
    }
    // A waiting remote has its own empty-list text, here even with the host stopped.
    EXPECT_EQ(remote(RuntimeState::stopped(), "waiting").emptyListLine(),
              QStringLiteral("Its chats show here once it is added to this computer."));
    EXPECT_EQ(remote(ready, "online").emptyListLine(), QStringLiteral("No chats yet. Start one with +."));
    EXPECT_EQ(remote(ready, "connecting").emptyListLine(), QStringLiteral("Connecting\u2026"));
    ChatConnection noKind = remote(ready, "online");
    // An unknown host kind falls back to the general word "Computer", so the raw value is not
    // shown.
    noKind.remote->hostKind = QStringLiteral("emacs");
    EXPECT_EQ(noKind.statusLine(), QStringLiteral("Online \u00B7 Computer"));
}

TEST(ChatConnectionLocal, FolderNeedsAPath) {
    ChatConnection c = local(RuntimeState::ready());
    EXPECT_EQ(c.folder(), QStringLiteral("/p"));
    // An empty path gives no folder at all rather than an empty string.
    c.path.clear();
    EXPECT_FALSE(c.folder());
}

TEST(ChatConnectionState, PairingAndDevicesReaders) {
    auto obj = [](const char* t) { return QJsonDocument::fromJson(QByteArray(t)).object(); };
    // An empty payload or a missing sessionId makes the offer unusable. An empty sessionId is
    // accepted, as the third case shows: the key has to be there, but it may hold no text.
    EXPECT_FALSE(
        PairingPresentation::fromPairing(obj(R"({"pairingCode":"1","payload":"","sessionId":"s"})")));
    EXPECT_FALSE(PairingPresentation::fromPairing(obj(R"({"pairingCode":"1","payload":"p"})")));
    const auto offer = PairingPresentation::fromPairing(
        obj(R"({"pairingCode":"1","payload":"p","sessionId":"","expiresAt":"2000"})"));
    ASSERT_TRUE(offer);
    ASSERT_TRUE(offer->expiresAt);
    // The expiry arrives as text and counts milliseconds since the epoch, so "2000" is two seconds
    // after it.
    EXPECT_EQ(offer->expiresAt->toMSecsSinceEpoch(), 2000);

    // Entries with an empty or missing id are skipped, leaving two of four. Without a usable
    // model, blanks included, the name is "Phone" plus at most the first eight characters of the
    // id: abcdefghijkl becomes "Phone abcdefgh", and x2 stays whole. A missing status reads as
    // offline and a missing transport as Relay.
    const auto list =
        ConnectionStatus::list(QJsonDocument::fromJson(R"([{"id":"abcdefghijkl","transport":"lan"},
        {"id":"x2","model":"   ","status":"connected"},{"id":""},{"model":"No id"}])")
                                   .array());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, QStringLiteral("Phone abcdefgh"));
    EXPECT_EQ(list[0].transport, QStringLiteral("Local network"));
    EXPECT_EQ(list[0].status, QStringLiteral("offline"));
    EXPECT_EQ(list[1].name, QStringLiteral("Phone x2"));
    EXPECT_EQ(list[1].transport, QStringLiteral("Relay"));
}
