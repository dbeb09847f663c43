/*
 * Checks the small value records built from JSON or raw text, and the wording derived from them.
 * Two kinds of decoding are contrasted: reading the host's device list is lenient and fills gaps
 * with defaults, while the records' own fromJson refuses a missing or mistyped field. The tests
 * share no state, and several use tables whose label names the failing row.
 */
#include "AgentStatus.h"
#include "ConnectionStatus.h"
#include "NavigationPage.h"
#include "PairingPresentation.h"
#include "PendingApproval.h"
#include "RevokeConfirmation.h"
#include "RuntimeState.h"
#include "WorkspaceStatus.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Text that is malformed or not an object yields an empty object without an error, so a typo in a
// test literal looks the same as missing keys.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(ConnectionStatusTest, DisplayNameFromModel) {
    struct Case {
        const char* label;
        QString id;
        // Held as a JSON value and not as text, so that the table can also pass a number, null and
        // an absent key.
        QJsonValue model;
        QString expected;
    };
    // A model with visible text is used after trimming. Otherwise the name is "Phone " plus the
    // first eight characters of the id, so "abcdef123456" gives "Phone abcdef12", and a shorter id
    // is used whole.
    const Case cases[] = {
        {"trimmed model", "abcdef123456", QJsonValue(QStringLiteral("  Pixel 8\n")), "Pixel 8"},
        {"blank model", "abcdef123456", QJsonValue(QStringLiteral(" \t\n ")), "Phone abcdef12"},
        {"number model", "abcdef123456", QJsonValue(42), "Phone abcdef12"},
        {"absent model", "abcdef123456", QJsonValue(QJsonValue::Undefined), "Phone abcdef12"},
        {"null model", "abcdef123456", QJsonValue(QJsonValue::Null), "Phone abcdef12"},
        {"short id used whole", "abc", QJsonValue(), "Phone abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectionStatus::displayName(c.id, c.model), c.expected) << c.label;
}

TEST(ConnectionStatusTest, DetailShowsShortIdOnlyForOwnNames) {
    const QString dot = QStringLiteral(" \u00B7 ");
    // This name equals the one generated from the id, so the short id is already visible and
    // detail() leaves it out.
    const ConnectionStatus generated{"abcdef123456", "Phone abcdef12", "Relay", "online"};
    EXPECT_EQ(generated.detail(), "Relay" + dot + "online");
    // A name from the phone itself says nothing about the id, so the first eight characters are
    // appended to tell equal models apart.
    const ConnectionStatus named{"abcdef123456", "Pixel 8", "Local network", "offline"};
    EXPECT_EQ(named.detail(), "Local network" + dot + "offline" + dot + "abcdef12\u2026")
        << "a cut id says it was cut";
    // With true, the full id is shown for both kinds of name, and without an ellipsis because
    // nothing is cut.
    EXPECT_EQ(named.detail(true), "Local network" + dot + "offline" + dot + "abcdef123456");
    EXPECT_EQ(generated.detail(true), "Relay" + dot + "online" + dot + "abcdef123456");
    // Eight characters are the limit: "iphone-1" fits exactly and gets no ellipsis, while the nine
    // of "iphone-15" are cut to "iphone-1" and marked.
    const ConnectionStatus eight{"iphone-1", "iPhone", "Relay", "online"};
    EXPECT_EQ(eight.detail(), "Relay" + dot + "online" + dot + "iphone-1");
    const ConnectionStatus nine{"iphone-15", "iPhone", "Relay", "online"};
    EXPECT_EQ(nine.detail(), "Relay" + dot + "online" + dot + "iphone-1\u2026");
    const ConnectionStatus shortId{"abc", "Pixel", "Relay", "online"};
    EXPECT_EQ(shortId.detail(), "Relay" + dot + "online" + dot + "abc");
}

TEST(ConnectionStatusTest, ListReadsHostDevices) {
    // Of the seven entries, the first and the last two survive. An entry without a non-empty text
    // id is skipped without affecting its neighbours, and so is one that is not an object.
    const QJsonArray devices = QJsonDocument::fromJson(R"([
        {"id": "dev-lan-0001", "transport": "lan", "status": "online", "model": " iPhone "},
        {"id": "", "status": "online"},
        {"status": "online"},
        {"id": 7},
        "not an object",
        {"id": "dev-relay-02", "transport": "relay"},
        {"id": "dev-other-03", "transport": "LAN", "status": 3, "name": "ignored"}
    ])")
                                   .array();
    const QList<ConnectionStatus> list = ConnectionStatus::list(QJsonValue(devices));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], (ConnectionStatus{"dev-lan-0001", "iPhone", "Local network", "online"}));
    // A missing status counts as "offline", and the missing model leads to a name made from the
    // first eight characters, "dev-rela".
    EXPECT_EQ(list[1], (ConnectionStatus{"dev-relay-02", "Phone dev-rela", "Relay", "offline"}));
    // Only the exact lower-case "lan" means the local network, so "LAN" falls back to "Relay". A
    // numeric status reads as "offline", and the name key is not used.
    EXPECT_EQ(list[2], (ConnectionStatus{"dev-other-03", "Phone dev-othe", "Relay", "offline"}));
    // A value that is not an array gives an empty list and not an error.
    EXPECT_TRUE(ConnectionStatus::list(QJsonValue(QStringLiteral("nope"))).isEmpty());
}

TEST(RecordJsonTest, RoundTripsAndStrictDecoding) {
    // Encoding and decoding must be exact inverses. The mixed booleans make an exchange of
    // authenticated with either of its neighbours show up as a difference.
    const AgentStatus agent{"claude", "Claude", true, false, true, "Signed out", "checking"};
    EXPECT_EQ(AgentStatus::fromJson(agent.toJson()), agent);
    const ConnectionStatus device{"id1", "Phone id1", "Relay", "offline"};
    EXPECT_EQ(ConnectionStatus::fromJson(device.toJson()), device);
    const WorkspaceStatus folder{"/w/a", "a", "/w/a", true};
    EXPECT_EQ(WorkspaceStatus::fromJson(folder.toJson()), folder);

    struct Case {
        const char* label;
        // Holds the actual result, computed while the table is being built; the field after it
        // holds the expected one.
        bool decodes;
        bool ok;
    };
    // A device without a status is refused here although the host list above accepts one. Unknown
    // keys such as "extra" are ignored, but each incomplete or mistyped record fails as a whole.
    const Case cases[] = {
        {"agent without canSignOut",
         AgentStatus::fromJson(parse(R"({"id":"c","name":"C","installed":true,"authenticated":true,)"
                                     R"("detail":"","state":"ready"})"))
             .has_value(),
         false},
        {"agent with text installed",
         AgentStatus::fromJson(parse(R"({"id":"c","name":"C","installed":"yes","authenticated":true,)"
                                     R"("canSignOut":false,"detail":"","state":"ready"})"))
             .has_value(),
         false},
        {"agent with null detail",
         AgentStatus::fromJson(parse(R"({"id":"c","name":"C","installed":true,"authenticated":true,)"
                                     R"("canSignOut":false,"detail":null,"state":"ready"})"))
             .has_value(),
         false},
        {"device without status",
         ConnectionStatus::fromJson(parse(R"({"id":"a","name":"b","transport":"Relay"})")).has_value(),
         false},
        {"folder with numeric active",
         WorkspaceStatus::fromJson(parse(R"({"id":"a","name":"a","path":"a","active":1})")).has_value(),
         false},
        {"complete folder",
         WorkspaceStatus::fromJson(parse(R"({"id":"a","name":"a","path":"a","active":false,"extra":1})"))
             .has_value(),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decodes, c.ok) << c.label;
}

TEST(RevokeConfirmationTest, Texts) {
    const ConnectionStatus pixel{"abcdef123456", "Pixel 8", "Relay", "online"};
    const RevokeConfirmation one = RevokeConfirmation::one(pixel);
    // The target is the device id for a single phone and the word "all" for the whole list.
    EXPECT_EQ(one.target, "abcdef123456");
    EXPECT_EQ(one.title, "Disconnect and revoke Pixel 8?");
    EXPECT_EQ(one.message,
              "Pixel 8 is disconnected now and needs a fresh QR code to pair with this computer again. "
              "Your other phones stay connected.");
    EXPECT_EQ(one.action, "Disconnect and revoke");

    // With one phone in the list, only the message names it. The target, title and action keep
    // their "all" form, and the sentence about other phones staying connected is dropped.
    const RevokeConfirmation single = RevokeConfirmation::all({pixel});
    EXPECT_EQ(single.target, "all");
    EXPECT_EQ(single.title, "Disconnect and revoke all phones?");
    EXPECT_EQ(single.action, "Disconnect and revoke all");
    EXPECT_EQ(single.message,
              "Pixel 8 is disconnected now and needs a fresh QR code to pair with this computer again.");
    // The count is the length of the list: the same record three times gives 3, without removing
    // duplicates.
    EXPECT_EQ(
        RevokeConfirmation::all({pixel, pixel, pixel}).message,
        "All 3 paired phones are disconnected now, and each needs a fresh QR code to pair with this computer "
        "again.");
    // An empty list takes the plural wording, so a lookup of the first phone must not happen
    // before the size is known.
    EXPECT_TRUE(RevokeConfirmation::all({}).message.startsWith("All 0 paired phones"));
}

TEST(EnumerationTest, RawValues) {
    EXPECT_EQ(navigationPageFrom("Connections"), NavigationPage::connections);
    // Matching is case-sensitive, and unknown or empty text gives no page instead of a default
    // one.
    EXPECT_EQ(navigationPageFrom("connections"), std::nullopt);
    EXPECT_EQ(navigationPageFrom(""), std::nullopt);
    // Each listed page must survive the trip to its raw text and back, which catches a page added
    // to only one of the two conversions.
    for (NavigationPage page : allNavigationPages())
        EXPECT_EQ(navigationPageFrom(rawValue(page)), page);
    EXPECT_EQ(allNavigationPages().size(), 8);
    // The order of the list is fixed at both ends as well as its length.
    EXPECT_EQ(rawValue(allNavigationPages().front()), "Account");
    EXPECT_EQ(rawValue(allNavigationPages().back()), "About");

    EXPECT_EQ(PendingApproval::kindFrom("pick"), PendingApproval::Kind::pick);
    EXPECT_EQ(PendingApproval::kindFrom("Pick"), std::nullopt);
    EXPECT_EQ(PendingApproval::kindFrom("input"), PendingApproval::Kind::input);
}

TEST(RuntimeStateTest, FailedComparesMessages) {
    EXPECT_EQ(RuntimeState::failed("a"), RuntimeState::failed("a"));
    EXPECT_NE(RuntimeState::failed("a"), RuntimeState::failed("b"));
    // Both states could carry an empty message, so the comparison must also look at the kind of
    // state.
    EXPECT_NE(RuntimeState::stopped(), RuntimeState::failed(""));
    EXPECT_EQ(RuntimeState{}, RuntimeState::stopped());
}

TEST(PairingPresentationTest, FromHostPairing) {
    // The payload is JSON text inside a JSON string. Parsing the outer object removes the escapes,
    // and the inner text is passed on as it is.
    const auto full = PairingPresentation::fromPairing(parse(
        R"({"sessionId":"s1","pairingCode":"123456","payload":"{\"t\":1}","expiresAt":1700000000123})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sessionId, "s1");
    EXPECT_EQ(full->pairingCode, "123456");
    EXPECT_EQ(full->invitationJSON, R"({"t":1})");
    ASSERT_TRUE(full->expiresAt);
    // The expiry is in milliseconds since the epoch, and the trailing 123 shows that it is not
    // rounded to seconds.
    EXPECT_EQ(full->expiresAt->toMSecsSinceEpoch(), 1700000000123);

    struct Case {
        const char* label;
        const char* json;
        bool present;
        bool hasExpiry;
    };
    // The session id must be text but may be empty, whereas an empty code or payload rejects the
    // pairing. An unusable expiry only drops the expiry: 1e300 is far beyond a 64-bit millisecond
    // count. The payload "p" passes, so it need not be JSON.
    const Case cases[] = {
        {"empty session id is fine", R"({"sessionId":"","pairingCode":"1","payload":"p"})", true, false},
        {"expiry as text", R"({"sessionId":"s","pairingCode":"1","payload":"p","expiresAt":"soon"})", true,
         false},
        {"no session id", R"({"pairingCode":"1","payload":"p"})", false, false},
        {"numeric session id", R"({"sessionId":5,"pairingCode":"1","payload":"p"})", false, false},
        {"empty code", R"({"sessionId":"s","pairingCode":"","payload":"p"})", false, false},
        {"empty payload", R"({"sessionId":"s","pairingCode":"1","payload":""})", false, false},
        {"absurd expiry", R"({"sessionId":"s","pairingCode":"1","payload":"p","expiresAt":1e300})", true,
         false},
    };
    for (const Case& c : cases) {
        const auto p = PairingPresentation::fromPairing(parse(c.json));
        EXPECT_EQ(p.has_value(), c.present) << c.label;
        // Rejected rows have no value to look into, so their expiry column is not checked.
        if (p) {
            EXPECT_EQ(p->expiresAt.has_value(), c.hasExpiry) << c.label;
        }
    }
}
