// Phones across two folder hosts: real supervisors running the stand-in host, wired to a hub
// the way the application model does it.
#include "AgentControlsModel.h"
#include "ChatHub.h"
#include "DeviceRevocations.h"
#include "InvitationLedger.h"
#include "InvitationReconciler.h"
#include "StandInHub.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

using Host = StandInFolder;

class ChatHubPhonesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub->setLog([this](const QString& line) { logs.append(line); });
    }

    // Builds the host's supervisor and attaches it; `controls` go into its standin.json.
    void attach(Host& h, bool primary, const QJsonObject& controls) { stand.attach(h, primary, controls); }

    void start(Host& h) {
        // A false result from the supervisor means it started. Being started is not being ready,
        // hence the second wait; a failed ASSERT here leaves this helper, not the calling test.
        ASSERT_FALSE(h.supervisor->start());
        ASSERT_TRUE(waitUntil([&] { return hub->isReady(h.id); }, 20000));
    }

    // Turns the hub's callback call into a blocking one: it waits up to 15 s for the completion to
    // fill the result. With no completion by then the caller gets a failed result, so ok() and
    // value can be checked the same way in both cases.
    CallResult command(const Host& h, const QString& name, const QJsonArray& args = {}) {
        std::optional<CallResult> result;
        hub->call(h.id, name, args, 10, [&](CallResult r) { result = std::move(r); });
        waitUntil([&] { return result.has_value(); }, 15000);
        return result.value_or(CallResult::failure(AppError{"Test", 0, {}, "no completion"}));
    }

    // The phone commands the host received under that name, in order.
    QList<QJsonArray> received(const Host& h, const QString& name) {
        QList<QJsonArray> out;
        const CallResult r = command(h, QStringLiteral("standin.phones.received"));
        if (r.value) {
            for (const QJsonValue& v : r.value->toArray()) {
                if (v.toObject().value("command").toString() == name)
                    out.append(v.toObject().value("args").toArray());
            }
        }
        return out;
    }

    QStringList devices(const Host& h) const {
        QStringList ids;
        // A host without a connection gives an empty list, the same as a connected host with no
        // phones.
        if (const auto c = hub->connection(h.id)) {
            for (const ConnectionStatus& d : c->devices)
                ids.append(d.id);
        }
        return ids;
    }

    InvitationLedger ledger;
    Host main;
    Host extra;
    // Declared after the ledger and the hosts, so it is destroyed before them and the ledger it
    // points to outlives it.
    StandInHub stand{&ledger};
    std::unique_ptr<ChatHub>& hub = stand.hub;
    QStringList logs;
};

const QJsonObject kRelayUp{{"phones", QJsonObject{{"relayUp", true}}}};

} // namespace

TEST_F(ChatHubPhonesEndToEndTest, APhonePairedWithOneFolderIsInvitedToTheOther) {
    attach(main, true, kRelayUp);
    attach(extra, false, kRelayUp);
    start(main);
    start(extra);
    // The extra folder is the one that creates the invitation, so its relay has to be up before
    // the phone pairs with the main one.
    ASSERT_TRUE(waitUntil([&] { return hub->connection(extra.id)->relayConnected; }, 10000));

    ASSERT_TRUE(command(main, QStringLiteral("standin.phones.pair"),
                        {QStringLiteral("phone-1"), QJsonObject{{"model", "Pixel"}, {"online", true}}})
                    .ok());
    ASSERT_TRUE(waitUntil([&] { return devices(main) == QStringList{"phone-1"}; }, 10000))
        << "the host's state event did not bring the phone";
    // The ledger entry is the last link of the chain: main reports the phone, extra creates an
    // invitation, main sends it, and then it is recorded. Once it exists, both command records
    // below are complete.
    ASSERT_TRUE(waitUntil([&] { return ledger.invitedUntil(extra.id, "phone-1").has_value(); }, 15000))
        << logs.join('\n').toStdString();

    const auto created = received(extra, QStringLiteral("tevra.desktop.createInvitations"));
    ASSERT_EQ(created.size(), 1);
    // The lifetime asked for is one day in milliseconds: 24 * 60 * 60 * 1000 = 86400000.
    EXPECT_EQ(created[0], (QJsonArray{QJsonArray{"phone-1"}, 86400000}));
    const auto sent = received(main, QStringLiteral("tevra.desktop.sendWorkspaceInvitation"));
    ASSERT_EQ(sent.size(), 1) << "the folder the phone is paired with carries the invitation";
    const QJsonObject payload = sent[0].at(0).toObject();
    EXPECT_EQ(payload.value("workspaceName").toString(), QStringLiteral("work space"));
    EXPECT_EQ(payload.value("invites").toObject().keys(), QStringList{"phone-1"});
    // The phone and the ledger must hold the same expiry, or the hub would renew an invitation too
    // early or too late.
    EXPECT_EQ(payload.value("expiresAt").toDouble(), *ledger.invitedUntil(extra.id, "phone-1"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Invited a phone to work space")));
    EXPECT_TRUE(received(main, QStringLiteral("tevra.desktop.createInvitations")).isEmpty())
        << "the other way round nothing is missing";
}

TEST_F(ChatHubPhonesEndToEndTest, APartialDeliveryIsNotRecorded) {
    // Two phones paired from the start, and a carrier that reaches only one of them.
    attach(main, true,
           QJsonObject{{"phones", QJsonObject{{"relayUp", true},
                                              {"reach", 1},
                                              {"devices", QJsonArray{QJsonObject{{"id", "phone-1"}},
                                                                     QJsonObject{{"id", "phone-2"}}}}}}});
    attach(extra, false, kRelayUp);
    start(main);
    start(extra);
    // No wait is needed here: phones listed in the controls are already known when start() sees
    // the host as ready.
    ASSERT_EQ(devices(main), (QStringList{"phone-1", "phone-2"}));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Both conditions matter. Two failures show that the whole group was given up, and an
            // empty busy set shows that the run is over, so the ledger cannot change just after it
            // is read.
            return hub->invitationFailures().size() == 2 && hub->invitations().invitationsBusy().isEmpty();
        },
        15000));
    // One message carried both invitations and reached one phone. As 1 of 2 does not say which,
    // neither is recorded.
    EXPECT_EQ(received(main, QStringLiteral("tevra.desktop.sendWorkspaceInvitation")).size(), 1);
    EXPECT_FALSE(ledger.invitedUntil(extra.id, "phone-1"));
    EXPECT_FALSE(ledger.invitedUntil(extra.id, "phone-2"));
}

TEST_F(ChatHubPhonesEndToEndTest, RevokeAllReachesAFolderThatWasDownAndComesUpLater) {
    attach(main, true, kRelayUp);
    // Known only to the extra folder, which is not running when the user revokes.
    attach(extra, false,
           QJsonObject{{"phones", QJsonObject{{"relayUp", true},
                                              {"devices", QJsonArray{QJsonObject{{"id", "phone-x"}}}}}}});
    start(main);
    ASSERT_TRUE(
        command(main, QStringLiteral("standin.phones.pair"), {QStringLiteral("phone-1"), QJsonObject{}})
            .ok());
    ASSERT_TRUE(waitUntil([&] { return devices(main) == QStringList{"phone-1"}; }, 10000));

    // The main folder is ready and is called at once. The extra one is attached but not started,
    // so its call is kept as owed.
    hub->revokeAllEverywhere(std::nullopt);
    EXPECT_EQ(hub->revocations().pendingRevokeAll(), QSet<QString>{extra.id});
    // Main leaves the pending list when its new state no longer has the phone. Extra has not
    // reported any state yet, so it stays.
    ASSERT_TRUE(
        waitUntil([&] { return ledger.revoked().value("phone-1").pending == QStringList{extra.id}; }, 10000))
        << "the main folder's state must drop the phone";
    EXPECT_TRUE(devices(main).isEmpty());

    start(extra);
    // phone-x enters the ledger when extra first reports it; before that no running host knew of
    // it. It settles after extra has carried out the owed call and dropped it.
    ASSERT_TRUE(waitUntil([&] { return ledger.revoked().value("phone-x").settled; }, 15000));
    EXPECT_EQ(received(extra, QStringLiteral("tevra.desktop.revokeAllDevices")).size(), 1);
    EXPECT_TRUE(devices(extra).isEmpty());
    // Extra's first state lacks phone-1, which clears the last host that phone was waiting for.
    EXPECT_TRUE(ledger.revoked().value("phone-1").settled);
    EXPECT_TRUE(hub->revocations().pendingRevokeAll().isEmpty());
}

TEST_F(ChatHubPhonesEndToEndTest, AChatsModelCatalogLoadsAndThePairingCodeRenews) {
    attach(main, true, {});
    start(main);
    // The repeated and the empty effort are there to be dropped: "low", "low", "" must come out as
    // a single "low" below.
    const QJsonObject scripted{{"id", "scripted"},
                               {"displayName", "Scripted"},
                               {"supportedReasoningEfforts", QJsonArray{"low", "low", ""}}};
    ASSERT_TRUE(command(main, QStringLiteral("standin.phones.catalog"),
                        {QStringLiteral("codex"), QJsonObject{{"models", QJsonArray{scripted}}}})
                    .ok());
    ASSERT_TRUE(
        command(main, QStringLiteral("standin.chats.seed"), {QStringLiteral("s1"), 1, QString()}).ok());
    ASSERT_TRUE(
        command(main, QStringLiteral("standin.chats.seed"), {QStringLiteral("codex-2"), 1, QString()}).ok());
    ASSERT_TRUE(waitUntil([&] { return hub->summary(ChatKey{main.id, "codex-2"}).has_value(); }, 10000));

    hub->select(ChatKey{main.id, "s1"});
    ASSERT_TRUE(waitUntil(
        [&] { return !hub->agentControls().catalog(main.id, ChatAgentKind::claude).models.isEmpty(); },
        10000));
    const AgentModelCatalog claude = hub->agentControls().catalog(main.id, ChatAgentKind::claude);
    EXPECT_EQ(claude.models.first().displayName, QStringLiteral("Stand-in Large"));
    ASSERT_TRUE(claude.defaultModel);
    EXPECT_EQ(claude.efforts(std::nullopt), (QStringList{"low", "medium", "high"}));

    hub->select(ChatKey{main.id, "codex-2"});
    ASSERT_TRUE(waitUntil(
        [&] { return !hub->agentControls().catalog(main.id, ChatAgentKind::codex).models.isEmpty(); },
        10000));
    EXPECT_EQ(hub->agentControls().catalog(main.id, ChatAgentKind::codex).models.first().efforts,
              QStringList{"low"});
    // The exact list proves that each selection asked once, in the order of selection, and with
    // the agent that belongs to the chat.
    EXPECT_EQ(received(main, QStringLiteral("tevra.desktop.agentCatalog")),
              (QList<QJsonArray>{{"claude", "s1", false}, {"codex", "codex-2", false}}));

    hub->regeneratePairing(main.id);
    // The busy mark is set before the call returns, so a wait for it to clear cannot pass too
    // early.
    EXPECT_TRUE(hub->pairingBusy().contains(main.id));
    ASSERT_TRUE(waitUntil([&] { return hub->pairingBusy().isEmpty(); }, 10000));
    // Busy also ends when the request fails, so the errors are checked before the new code is
    // read.
    EXPECT_TRUE(hub->pairingErrors().isEmpty());
    ASSERT_TRUE(hub->connection(main.id)->pairing);
    EXPECT_EQ(hub->connection(main.id)->pairing->pairingCode.size(), 6);
    EXPECT_TRUE(hub->connection(main.id)->pairing->expiresAt);
}
