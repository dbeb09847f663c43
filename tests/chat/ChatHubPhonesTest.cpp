// The hub's phones: invitations between folder hosts and through the account, revocation
// across hosts, pairing regeneration and model catalogs, against fake hosts and a fake clock.
#include "AgentControlsModel.h"
#include "ChatHub.h"
#include "DeviceRevocations.h"
#include "HostLinkError.h"
#include "InvitationLedger.h"
#include "InvitationReconciler.h"
#include "ManualScheduler.h"
#include "PhonesModel.h"
#include "ScriptedRuntime.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace tevra;

namespace {

using tevra::test::ManualScheduler;

using tevra::test::ScriptedRuntime;

// Command names as a host receives them. The fake runtimes count, answer and fail calls by these
// names.
const QString kCreate = QStringLiteral("tevra.desktop.createInvitations");
const QString kSend = QStringLiteral("tevra.desktop.sendWorkspaceInvitation");
const QString kRevoke = QStringLiteral("tevra.desktop.revokeDevice");
const QString kRevokeAll = QStringLiteral("tevra.desktop.revokeAllDevices");
const QString kRegenerate = QStringLiteral("tevra.desktop.regeneratePairing");
const QString kCatalog = QStringLiteral("tevra.desktop.agentCatalog");

// Paths that serve as host ids. Log lines and notices show the last part when no other name is
// known, so "/w/A" appears as "A".
const QString M = QStringLiteral("/w/Main");
const QString A = QStringLiteral("/w/A");
const QString B = QStringLiteral("/w/B");
const QString C = QStringLiteral("/w/C");

// Delivers queued completions without real waiting. It takes several rounds because handling one
// event can queue another; delays are not affected, as they run on the manual scheduler.
void drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Text that is not valid JSON gives an empty object and no error, so a typo in a test looks like
// an empty reply.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A host state: the relay and the paired phones, those in `online` connected.
QJsonObject hostState(bool relay, const QStringList& paired, const QStringList& online = {}) {
    // The order of `paired` is kept. An id that is in `online` but not in `paired` has no effect.
    QJsonArray devices;
    for (const QString& id : paired)
        devices.append(QJsonObject{{"id", id}, {"status", online.contains(id) ? "connected" : "offline"}});
    return QJsonObject{{"relay", QJsonObject{{"connected", relay}}}, {"devices", devices}};
}

// A reply to createInvitations, with an absolute expiry in milliseconds. The default name "Bee"
// differs from the path name "B", so a test can tell which of the two was used.
QJsonObject invites(const QStringList& phones, double expiresAt,
                    const QString& name = QStringLiteral("Bee")) {
    QJsonObject map;
    for (const QString& p : phones)
        map.insert(p, QStringLiteral("invite-") + p);
    return QJsonObject{{"invites", map}, {"expiresAt", expiresAt}, {"workspaceName", name}};
}

// Drives a hub and its phones model with fake hosts and a clock that moves only when told to. The
// usual course is attach, ready, pass, then a reply or a failure for the open call, with a drain
// to deliver it. A call stays open until the test answers it, which lets a test look at the state
// in between or detach a host at that moment.
class ChatHubPhonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        scheduler = std::make_shared<ManualScheduler>();
        hub = std::make_unique<ChatHub>(scheduler);
        // The model works on the hub by reference and on the ledger by pointer, so both must exist
        // before it and outlive it; the order of the members below sees to that.
        phones = std::make_unique<PhonesModel>(*hub, &ledger);
        QObject::connect(hub.get(), &ChatHub::logLine, [this](const QString& line) { logs.append(line); });
    }

    std::shared_ptr<ScriptedRuntime> attach(const QString& id, bool primary = false) {
        auto rt = std::make_shared<ScriptedRuntime>();
        // Attaching an id again puts a new runtime in its place, so its counts start from zero. A
        // detached host's runtime stays in the map, which is how a test can still answer a call
        // that was open at the detach.
        runtimes[id] = rt;
        hub->attachHost(id, id, primary, rt);
        return rt;
    }
    // The host becomes ready with that state (none: an empty "runtime.ready").
    void ready(const QString& id, const std::optional<QJsonObject>& state) {
        hub->hostEvent(id, RuntimeEvent{QStringLiteral("runtime.ready"), state.value_or(QJsonObject())});
        drain();
    }
    void state(const QString& id, const QJsonObject& s) {
        // Replaces the host's whole state, so a phone missing from `s` counts as dropped by that
        // host.
        hub->hostEvent(id, RuntimeEvent{QStringLiteral("host.state"), s});
        drain();
    }
    void pass() {
        // 1.5 s is the delay between a trigger and its pass, so this runs a pass that was
        // scheduled just now.
        scheduler->advance(1.5);
        drain();
    }
    ScriptedRuntime& rt(const QString& id) { return *runtimes.at(id); }

    // Signed in: the account carrier answers with `reach`, recording each payload.
    void signIn(const QStringList& linked, qint64 reach = 1) {
        // The carrier answers before it returns and reports the same `reach` whatever the payload
        // holds. The payloads are kept so a test can see what went through the account.
        phones->setLinkCarrier(
            [this, reach](const QJsonObject& payload, std::function<void(LinkCarrierResult)> done) {
                carried.append(payload);
                done(LinkCarrierResult::reached(reach));
            });
        phones->setLinkedPhoneIds(QSet<QString>(linked.begin(), linked.end()));
    }

    InvitationLedger ledger;
    std::shared_ptr<ManualScheduler> scheduler;
    std::unique_ptr<ChatHub> hub;
    std::unique_ptr<PhonesModel> phones;
    std::map<QString, std::shared_ptr<ScriptedRuntime>> runtimes;
    QStringList logs;
    QList<QJsonObject> carried;
};

// --- the reconciler -----------------------------------------------------------------------

TEST_F(ChatHubPhonesTest, ABurstOfTriggersGivesOnePassAfterTheLast) {
    attach(A);
    attach(B);
    ready(A, hostState(true, {}));
    ready(B, hostState(true, {}));
    // Uses up the pass that the two hosts coming up had scheduled, so the count below belongs to
    // the burst alone.
    pass();
    for (int i = 0; i < 10; ++i) {
        // Each state replaces the one before: p0 is gone when p1 arrives, and p9 is the phone left
        // at the end.
        state(A, hostState(true, {QStringLiteral("p%1").arg(i)}));
        scheduler->advance(0.1);
    }
    // The last trigger was followed by 0.1 s, so this makes 1.49 s, just short of the 1.5 s delay.
    // The 0.02 s after it makes 1.51 s and lets the pass run.
    scheduler->advance(1.39);
    drain();
    EXPECT_EQ(rt(B).count(kCreate), 0);
    scheduler->advance(0.02);
    drain();
    ASSERT_EQ(rt(B).count(kCreate), 1);
    // The plan is made from the states at the time of the pass, not from the triggers: p0 to p8
    // came and went and are not invited.
    EXPECT_EQ(rt(B).last(kCreate).args, (QJsonArray{QJsonArray{"p9"}, 86400000.0}));
    EXPECT_NEAR(scheduler->nextDue().value_or(0), 1800, 0.1) << "the next pass is half an hour away";
}

TEST_F(ChatHubPhonesTest, APhonePairedWithOneFolderIsInvitedToTheOther) {
    attach(A);
    attach(B);
    // A, which will carry the invitation, has its relay down, while B, which creates it, has it
    // up.
    ready(A, hostState(false, {"p"}, {"p"}));
    ready(B, hostState(true, {}));
    pass();
    ASSERT_EQ(rt(B).count(kCreate), 1);
    EXPECT_EQ(rt(B).last(kCreate).timeout, 20);
    // The pair is busy from the create call until the delivery is answered, so a second pass in
    // between has something to tell it that the phone is being dealt with.
    EXPECT_TRUE(phones->invitations().invitationsBusy().contains(InvitationPair{B, "p"}));

    // One hour, unlike the day that was asked for, so the ledger check shows that the time in the
    // reply is the one recorded.
    const double until = scheduler->nowMs() + 3'600'000;
    rt(B).reply(kCreate, invites({"p"}, until));
    drain();
    ASSERT_EQ(rt(A).count(kSend), 1) << "the carrier's relay is not looked at";
    EXPECT_EQ(rt(A).last(kSend).timeout, 20);
    EXPECT_EQ(rt(A).last(kSend).args, (QJsonArray{QJsonObject{{"workspaceName", "Bee"},
                                                              {"expiresAt", until},
                                                              {"invites", QJsonObject{{"p", "invite-p"}}}}}));
    rt(A).reply(kSend, obj(R"({"sent":1})"));
    drain();
    // The record is made after the carrier confirmed the delivery, not when the invitation was
    // created.
    EXPECT_EQ(ledger.invitedUntil(B, "p"), until);
    EXPECT_EQ(logs, QStringList{"Invited a phone to Bee"});
    EXPECT_TRUE(phones->invitations().invitationsBusy().isEmpty());

    hub->scheduleReconcile(1.5);
    pass();
    EXPECT_EQ(rt(B).count(kCreate), 1) << "still invited";
}

TEST_F(ChatHubPhonesTest, RepliesWithoutTimeOrNameTakeTheirDefaults) {
    attach(A);
    attach(B);
    ready(A, hostState(true, {"p"}));
    // Built by hand because hostState() sets no workspace name. Each host has a phone the other
    // lacks, so both are target and carrier in the same pass.
    ready(B, QJsonObject{{"relay", QJsonObject{{"connected", true}}},
                         {"devices", QJsonArray{QJsonObject{{"id", "q"}}}},
                         {"workspace", QJsonObject{{"name", "Bees"}}}});
    pass();
    ASSERT_EQ(rt(A).count(kCreate), 1);
    ASSERT_EQ(rt(B).count(kCreate), 1);
    // Read after the pass and before the replies. The clock stands still from here on, so the
    // default expiry can be compared exactly: start + 86'400'000.
    const double start = scheduler->nowMs();

    // No name: the connection's. A time no date can hold: a day from now.
    rt(B).reply(kCreate, obj(R"({"invites":{"p":"x"},"expiresAt":"nan"})"));
    drain();
    rt(A).reply(kSend, obj(R"({"sent":1})"));
    drain();
    EXPECT_EQ(ledger.invitedUntil(B, "p"), start + 86'400'000);
    // The name comes from the workspace in B's state, which goes before the last part of its path.
    EXPECT_EQ(logs, QStringList{"Invited a phone to Bees"});

    // A target detached while it answered names itself by its path.
    rt(A).reply(kCreate, obj(R"({"invites":{"q":"y"},"expiresAt":1e300})"));
    // Detached after the reply was given but before drain() delivers it, so no connection is left
    // to take a name from. B still carries the invitation and it is still recorded.
    hub->detachHost(A);
    drain();
    rt(B).reply(kSend, obj(R"({"sent":1})"));
    drain();
    EXPECT_EQ(ledger.invitedUntil(A, "q"), start + 86'400'000);
    EXPECT_EQ(logs.value(1), "Invited a phone to A");
}

TEST_F(ChatHubPhonesTest, AGroupCountsAsInvitedOnlyWhenEveryPhoneWasReached) {
    // The `sent` count is weighed against a group of three. 2.99 is not rounded up to 3, text
    // counts as nothing delivered, and 1e300 is held at the largest signed 64-bit number,
    // 9223372036854775807.
    const struct {
        QJsonValue sent;
        bool invited;
        const char* log;
    } cases[] = {
        {0, false, nullptr},
        {1, false, nullptr}, // 1 of 3: the carrier cannot say which, so none counts
        {2.99, false, nullptr},
        {QStringLiteral("nan"), false, nullptr},
        {-1e300, false, nullptr},
        {3, true, "Invited 3 phones to Bee"},
        {5, true, "Invited 5 phones to Bee"}, // the carrier's count, not the group's size
        {1e300, true, "Invited 9223372036854775807 phones to Bee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.toVariant().toString().toStdString());
        // Every case starts afresh. Failures are kept by target, so B is also forgotten, not just
        // detached. In the first round there is nothing to detach or forget, and the calls do
        // nothing.
        ledger.clear();
        logs.clear();
        hub->detachHost(A);
        hub->detachHost(B);
        hub->forgetHost(B);
        attach(A);
        attach(B);
        ready(A, hostState(true, {"p", "q", "r"}));
        ready(B, hostState(true, {}));
        pass();
        const double start = scheduler->nowMs();
        rt(B).reply(kCreate, invites({"p", "q", "r"}, start + 5000));
        drain();
        rt(A).reply(kSend, QJsonObject{{"sent", c.sent}});
        drain();
        for (const QString p : {"p", "q", "r"}) {
            EXPECT_EQ(ledger.invitedUntil(B, p).has_value(), c.invited) << p.toStdString();
            // A failure is stored as the time until which the pair is held back: the start of the
            // run plus 60'000 ms. A pair without a failure reads as 0.
            EXPECT_EQ(hub->invitationFailures().value({B, p}, 0), c.invited ? 0 : start + 60'000)
                << p.toStdString();
        }
        EXPECT_EQ(logs, c.log ? QStringList{c.log} : QStringList{});
        if (!c.invited) {
            // Held back for a minute from the run's start, then planned again.
            scheduler->advance(58);
            // 58 s plus the 1.5 s of this pass makes 59.5 s, still within the minute, so the count
            // stays at 1. The next pass comes at 61 s and creates again.
            hub->scheduleReconcile(1.5);
            pass();
            EXPECT_EQ(rt(B).count(kCreate), 1);
            hub->scheduleReconcile(1.5);
            pass();
            EXPECT_EQ(rt(B).count(kCreate), 2);
            // Ends the run that was just started, so no call is open when the next case begins.
            rt(B).fail(kCreate, HostLinkError::timeout().toAppError());
            drain();
        }
    }
}

TEST_F(ChatHubPhonesTest, CarriersAreServedInOrderAndOneFailureSparesTheOthers) {
    attach(A);
    attach(B);
    attach(C);
    // C is ready before A, yet A is served first below: the order of the carriers does not follow
    // the order in which they came up.
    ready(C, hostState(true, {"q"}));
    ready(A, hostState(false, {"p"}));
    ready(B, hostState(true, {}));
    pass();
    ASSERT_EQ(rt(B).count(kCreate), 1);
    // One create call covers the phones of both carriers; they are split up again for sending.
    EXPECT_EQ(rt(B).last(kCreate).args, (QJsonArray{QJsonArray{"p", "q"}, 86400000.0}));
    rt(B).reply(kCreate, invites({"p", "q"}, scheduler->nowMs() + 9000));
    drain();
    ASSERT_EQ(rt(A).count(kSend), 1);
    EXPECT_EQ(rt(C).count(kSend), 0) << "one carrier after the other";
    // The failure ends A's turn and lets C's begin. It marks p alone, since q was in the other
    // carrier's group.
    rt(A).fail(kSend, HostLinkError::timeout().toAppError());
    drain();
    ASSERT_EQ(rt(C).count(kSend), 1);
    rt(C).reply(kSend, obj(R"({"sent":1})"));
    drain();
    EXPECT_FALSE(ledger.invitedUntil(B, "p"));
    EXPECT_TRUE(ledger.invitedUntil(B, "q"));
    EXPECT_TRUE(hub->invitationFailures().contains({B, "p"}));
}

TEST_F(ChatHubPhonesTest, UnusableCreateRepliesFailTheirPhones) {
    // The call fails, the reply is no object, q's invitation is a number instead of text, or q is
    // missing while a phone nobody asked for is there. In the last two just q fails; one bad entry
    // does not spoil the rest.
    const struct {
        std::optional<QJsonValue> reply; // absent: the call fails
        QStringList failed;
    } cases[] = {
        {std::nullopt, {"p", "q"}},
        {QJsonValue(QJsonArray{}), {"p", "q"}},
        {obj(R"({"invites":{"p":"x","q":5}})"), {"q"}},
        {obj(R"({"invites":{"p":"x","z":"not asked for"}})"), {"q"}},
    };
    for (const auto& c : cases) {
        hub->detachHost(A);
        hub->detachHost(B);
        hub->forgetHost(B);
        attach(A);
        attach(B);
        ready(A, hostState(true, {"p", "q"}));
        ready(B, hostState(true, {}));
        pass();
        if (c.reply)
            rt(B).reply(kCreate, *c.reply);
        else
            rt(B).fail(kCreate, HostLinkError::remote("no").toAppError());
        drain();
        if (rt(A).count(kSend)) {
            // The payload holds p alone: neither q's number nor the unknown z is passed on to the
            // carrier.
            EXPECT_EQ(rt(A).last(kSend).args[0].toObject().value("invites").toObject().keys(),
                      QStringList{"p"});
            // After q was left out the group is one phone, so a count of 1 is a full delivery and
            // p gets no failure.
            rt(A).reply(kSend, obj(R"({"sent":1})"));
            drain();
        }
        for (const QString p : {"p", "q"})
            EXPECT_EQ(hub->invitationFailures().contains({B, p}), c.failed.contains(p)) << p.toStdString();
        // Holds for each case: a reply that cannot be used must free its pairs too, or they would
        // never be planned again.
        EXPECT_TRUE(phones->invitations().invitationsBusy().isEmpty());
        scheduler->advance(120);
    }
}

TEST_F(ChatHubPhonesTest, LinkedPhonesTravelThroughTheAccountOnly) {
    attach(A);
    attach(B);
    // L is paired with A and linked to the account, so both routes could bring it to B. The
    // account takes precedence.
    signIn({"L"});
    ready(A, hostState(true, {"L"}));
    ready(B, hostState(true, {}));
    pass();
    ASSERT_EQ(rt(B).count(kCreate), 1) << "invited through the account, not planned between hosts";
    EXPECT_EQ(rt(B).last(kCreate).args, (QJsonArray{QJsonArray{"L"}, 86400000.0}));
    rt(B).reply(kCreate, invites({"L"}, scheduler->nowMs() + 7000));
    drain();
    // A knows the phone but is not asked to carry anything, as the payload went to the account
    // carrier.
    EXPECT_EQ(rt(A).count(kSend), 0);
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(carried[0].value("invites").toObject(), (QJsonObject{{"L", "invite-L"}}));
    EXPECT_TRUE(ledger.invitedUntil(B, "L"));

    // Signed out: linked phones are planned between hosts, and the account path does nothing.
    phones->setLinkCarrier(nullptr);
    // Makes L look uninvited again. With the earlier record still in place the pass below would
    // have nothing to plan.
    ledger.clear();
    phones->inviteLinkedPhone("L", {B});
    EXPECT_EQ(rt(B).count(kCreate), 1);
    hub->scheduleReconcile(1.5);
    pass();
    ASSERT_EQ(rt(B).count(kCreate), 2);
    rt(B).reply(kCreate, invites({"L"}, scheduler->nowMs() + 7000));
    drain();
    EXPECT_EQ(rt(A).count(kSend), 1);
}

TEST_F(ChatHubPhonesTest, AnAccountInviteForAStartingHostWaitsForItsRelay) {
    attach(A);
    attach(B);
    signIn({"L"});
    ready(A, hostState(true, {"L"}));
    // B is attached but not ready, so its invitation is kept for later. The unknown path leaves
    // nothing behind: the pending map is empty once B has been served.
    phones->inviteLinkedPhone("L", {B, QStringLiteral("/w/Unknown")});
    EXPECT_EQ(phones->invitations().pendingLinkedInvites().value(B), QSet<QString>{"L"});
    ready(B, hostState(false, {}));
    EXPECT_EQ(rt(B).count(kCreate), 0) << "relay still down";
    // The waiting invitation goes out as soon as the relay is up. The clock is not moved here, so
    // no pass is involved.
    state(B, hostState(true, {}));
    ASSERT_EQ(rt(B).count(kCreate), 1);
    EXPECT_TRUE(phones->invitations().pendingLinkedInvites().isEmpty());
    phones->inviteLinkedPhone("L", {B});
    EXPECT_EQ(rt(B).count(kCreate), 1) << "already in flight";
}

TEST_F(ChatHubPhonesTest, ARevokedPhoneIsNotInvitedThroughTheAccountUntilItPairsAgain) {
    attach(A);
    attach(B);
    signIn({"L"});
    ready(A, hostState(true, {"L"}));
    ready(B, hostState(true, {}));
    // A has the phone and B's known state lacks it, so the revocation waits for A. B would
    // otherwise be the folder to invite it to.
    phones->revokeEverywhere("L", std::nullopt);
    pass();
    EXPECT_EQ(rt(B).count(kCreate), 0) << "the missing-folder pass skips a revoked phone";
    phones->inviteLinkedPhone("L", {B});
    EXPECT_EQ(rt(B).count(kCreate), 0) << "account_folder_invites_needed for a revoked phone";
    EXPECT_TRUE(phones->invitations().pendingLinkedInvites().isEmpty());

    // The revocation settles once A drops the phone; a fresh pairing with A lifts it.
    rt(A).reply(kRevoke, std::nullopt);
    drain();
    state(A, hostState(true, {}));
    ASSERT_TRUE(ledger.revoked().value("L").settled);
    // Settled means that the hosts have dropped the phone, not that it is welcome again. The
    // record keeps blocking invitations until a host lists the phone anew.
    phones->inviteLinkedPhone("L", {B});
    EXPECT_EQ(rt(B).count(kCreate), 0);
    state(A, hostState(true, {"L"}));
    EXPECT_FALSE(ledger.revoked().contains("L"));
    phones->inviteLinkedPhone("L", {B});
    EXPECT_EQ(rt(B).count(kCreate), 1);

    // A phone the account does not list is not invited through it.
    phones->inviteLinkedPhone("stranger", {B});
    EXPECT_EQ(rt(B).count(kCreate), 1);
}

TEST_F(ChatHubPhonesTest, ALinkedPhoneComingOnlineClearsItsFailures) {
    attach(A);
    signIn({"L", "K"});
    ready(A, hostState(true, {}));
    pass();
    // Linked phones are invited one by one, so two phones make two create calls to the same host.
    // Phones planned between hosts share a single call.
    ASSERT_EQ(rt(A).count(kCreate), 2);
    rt(A).fail(kCreate, HostLinkError::timeout().toAppError());
    rt(A).fail(kCreate, HostLinkError::timeout().toAppError());
    drain();
    ASSERT_TRUE(hub->invitationFailures().contains({A, "L"}));
    // Coming online lifts the hold on L and schedules a pass. K is not online and keeps its
    // failure.
    phones->setOnlineLinkedPhoneIds({"L"});
    EXPECT_FALSE(hub->invitationFailures().contains({A, "L"}));
    EXPECT_TRUE(hub->invitationFailures().contains({A, "K"}));
    EXPECT_NEAR(scheduler->nextDue().value_or(0), 1.5, 1e-6);
    pass();
    // K's minute is not over after 1.5 s, so the one new call is for L.
    ASSERT_EQ(rt(A).count(kCreate), 3);
    EXPECT_EQ(rt(A).last(kCreate).args[0], QJsonArray{"L"});
    phones->setOnlineLinkedPhoneIds({});
    EXPECT_NEAR(scheduler->nextDue().value_or(0), 1800, 0.1) << "going offline changes nothing";
}

TEST_F(ChatHubPhonesTest, LogoutEmptiesTheAccountState) {
    attach(A);
    signIn({"L"});
    // A is not ready yet, so this leaves a pending invitation for the logout to remove.
    phones->inviteLinkedPhone("L", {A});
    ASSERT_FALSE(phones->invitations().pendingLinkedInvites().isEmpty());
    hub->resetForLogout();
    EXPECT_FALSE(phones->linkCarrier());
    EXPECT_TRUE(phones->linkedPhoneIds().isEmpty());
    EXPECT_TRUE(phones->invitations().pendingLinkedInvites().isEmpty());
    EXPECT_NEAR(scheduler->nextDue().value_or(0), 1.5, 1e-6) << "the linked phones went away";
}

// --- revocation ---------------------------------------------------------------------------

TEST_F(ChatHubPhonesTest, RevokingOnePhoneReachesEveryHostInTurn) {
    attach(M, true);
    attach(A);
    attach(B);
    ready(M, hostState(true, {"P"}));
    ready(A, hostState(true, {"P"}));
    ready(B, hostState(true, {"P"}));
    // B is down, but its last state still counts as known and lists the phone. It is therefore
    // pending without being called.
    hub->hostEvent(B, RuntimeEvent{QStringLiteral("runtime.stopped"), {}});
    // M is named as the second argument: it is not sent a revocation, yet it stays pending until
    // its own state shows that the phone is gone.
    phones->revokeEverywhere("P", M);
    ASSERT_TRUE(ledger.revoked().contains("P"));
    // The hosts still to confirm, not settled, and the time of the revocation by the hub's clock.
    EXPECT_EQ(ledger.revoked()["P"], (InvitationLedger::Revocation{{M, A, B}, false, scheduler->nowMs()}));
    EXPECT_EQ(rt(A).count(kRevoke), 1);
    EXPECT_EQ(rt(A).last(kRevoke).args, QJsonArray{"P"});
    EXPECT_EQ(rt(A).last(kRevoke).timeout, 30);
    EXPECT_EQ(rt(M).count(kRevoke) + rt(B).count(kRevoke), 0);
    EXPECT_NEAR(scheduler->nextDue().value_or(0), 1.5, 1e-6);

    rt(A).reply(kRevoke, obj(R"({"revoked":true})"));
    drain();
    // A good reply is not taken as proof. The hub asks the host for its state, and the host leaves
    // the pending list when that state lacks the phone.
    EXPECT_EQ(rt(A).requests, QStringList{"state"});
    state(A, hostState(true, {}));
    EXPECT_EQ(ledger.revoked()["P"].pending, (QStringList{M, B}));
    state(M, hostState(true, {}));
    EXPECT_EQ(ledger.revoked()["P"].pending, QStringList{B});
    // B comes back still listing the phone, so it gets the call it could not get while it was
    // down.
    ready(B, hostState(true, {"P"}));
    EXPECT_EQ(rt(B).count(kRevoke), 1);
    rt(B).reply(kRevoke, std::nullopt);
    drain();
    state(B, hostState(true, {}));
    EXPECT_TRUE(ledger.revoked()["P"].settled);
    EXPECT_TRUE(ledger.revoked()["P"].pending.isEmpty());

    // A settled phone that pairs again is planned like any other.
    state(B, hostState(true, {"P"}));
    // The record goes away because a host lists the phone after the revocation had settled. Had it
    // still been pending, the same state would have meant that the host had not dropped it yet.
    EXPECT_FALSE(ledger.revoked().contains("P"));
    pass();
    EXPECT_EQ(rt(A).count(kCreate), 1);
}

TEST_F(ChatHubPhonesTest, HostsWhoseStateIsUnknownStayPendingUntilTheyReport) {
    attach(A);
    attach(B);
    attach(C);
    // No host has reported yet, so any of them might have the phone and all three are put on the
    // list.
    phones->revokeEverywhere("P", std::nullopt);
    EXPECT_EQ(ledger.revoked()["P"].pending, (QStringList{A, B, C}));
    ready(A, hostState(true, {}));
    EXPECT_EQ(rt(A).count(kRevoke), 0) << "its state came with the event and lacks the phone";
    EXPECT_EQ(ledger.revoked()["P"].pending, (QStringList{B, C}));
    ready(B, std::nullopt);
    EXPECT_EQ(rt(B).count(kRevoke), 1) << "no state came: revoke to be sure";
    ready(C, hostState(true, {"P"}));
    EXPECT_EQ(rt(C).count(kRevoke), 1);
    // C still has an open call and would keep the record pending. With C gone, B's state is the
    // last one awaited.
    hub->detachHost(C);
    state(B, hostState(true, {}));
    EXPECT_TRUE(ledger.revoked()["P"].settled) << "a detached host drops out";
}

TEST_F(ChatHubPhonesTest, FailedRevocationsSayWhereAndStillAskForTheState) {
    attach(A);
    attach(B);
    ready(A, hostState(true, {"P"}));
    ready(B, hostState(true, {"P"}));
    phones->revokeEverywhere("P", std::nullopt);
    rt(A).fail(kRevoke, HostLinkError::remote("The relay is busy.").toAppError());
    drain();
    // A message sent by the host is shown as it is, after the name of the folder. A timeout has no
    // such text and gets the hub's own description below.
    EXPECT_EQ(hub->notice(), "Could not disconnect the phone from A: The relay is busy.");
    // The state is asked for after a failure as well, because the host may have dropped the phone
    // even though the call did not succeed.
    EXPECT_EQ(rt(A).requests, QStringList{"state"});
    rt(B).fail(kRevoke, HostLinkError::timeout().toAppError());
    drain();
    EXPECT_EQ(hub->notice(), QStringLiteral("Could not disconnect the phone from B: ") +
                                 ChatHub::describe(HostLinkError::timeout().toAppError()));
    EXPECT_EQ(ledger.revoked()["P"].pending, (QStringList{A, B})) << "their states still list the phone";

    phones->revokeAllEverywhere(std::nullopt);
    // The detach comes before the failure is delivered. The notice still appears and takes the
    // folder's name from its path; the one "state" request seen below is from the earlier failure.
    hub->detachHost(A);
    rt(A).fail(kRevokeAll, HostLinkError::notConnected().toAppError());
    drain();
    EXPECT_EQ(hub->notice(), QStringLiteral("Could not disconnect the phones from A: ") +
                                 ChatHub::describe(HostLinkError::notConnected().toAppError()));
    EXPECT_EQ(rt(A).requests, QStringList{"state"}) << "a detached host is not asked";
}

TEST_F(ChatHubPhonesTest, RevokingAllWithNoPhoneStillAsksEveryReadyHost) {
    attach(M, true);
    attach(A);
    ready(M, hostState(true, {}));
    ready(A, hostState(true, {}));
    // Runs the pass that the hosts coming up had scheduled. Without it the 1800 s check below
    // would see that pass and prove nothing about the revocation.
    pass();
    phones->revokeAllEverywhere(M);
    // No host lists a phone, so there is nothing to record. The call still goes to A, while M is
    // left out as the second argument.
    EXPECT_TRUE(ledger.revoked().isEmpty());
    EXPECT_EQ(rt(A).count(kRevokeAll), 1);
    EXPECT_EQ(rt(A).last(kRevokeAll).args, QJsonArray{});
    EXPECT_EQ(rt(M).count(kRevokeAll), 0);
    EXPECT_NEAR(scheduler->nextDue().value_or(0), 1800, 0.1) << "no pass is scheduled";
}

TEST_F(ChatHubPhonesTest, RevokeAllReachesAHostThatWasDownSinceLaunch) {
    attach(M, true);
    attach(A);
    attach(B);
    ready(A, hostState(true, {"P"}));
    ready(B, hostState(true, {}));
    // Being named here spares M the call only when it is ready. M is down, so the call is owed to
    // it like to any other host.
    phones->revokeAllEverywhere(M);
    EXPECT_EQ(ledger.revoked().keys(), QStringList{"P"});
    EXPECT_EQ(phones->revocations().pendingRevokeAll(), (QSet<QString>{M})) << "the main folder is down too";

    // M comes up knowing a phone no running host reported.
    ready(M, hostState(true, {"X"}));
    // The owed call is sent when M reports ready and stops being owed as it goes out, not when it
    // is answered.
    ASSERT_EQ(rt(M).count(kRevokeAll), 1);
    EXPECT_TRUE(phones->revocations().pendingRevokeAll().isEmpty());
    // X was unknown when the user revoked. It is recorded as M brings it, before any pass could
    // treat it as a newly paired phone.
    ASSERT_TRUE(ledger.revoked().contains("X"));
    EXPECT_EQ(ledger.revoked()["X"].pending, QStringList{M}) << "the others' known states lack it";
    pass();
    EXPECT_EQ(rt(A).count(kCreate) + rt(B).count(kCreate), 0) << "X is not invited back meanwhile";
    rt(M).reply(kRevokeAll, std::nullopt);
    drain();
    EXPECT_EQ(rt(M).requests, QStringList{"state"});
    state(M, hostState(true, {}));
    EXPECT_TRUE(ledger.revoked()["X"].settled);

    ready(M, hostState(true, {}));
    // M still has the one call from before: coming up again does not repeat a revocation that was
    // answered.
    EXPECT_EQ(rt(M).count(kRevokeAll), 1) << "replayed once";
}

// A restart before the host comes up must not forget what it owes: the phones that only it
// knows would otherwise keep their access while the screen says they are disconnected.
TEST_F(ChatHubPhonesTest, AnOwedRevokeAllSurvivesARestart) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("invitations.json"));
    {
        // This scope ends the first ledger, hub and model before the file is read again. What the
        // second hub knows of the revocation can come from the file alone.
        InvitationLedger stored(file);
        ChatHub before(scheduler);
        PhonesModel beforePhones(before, &stored);
        // The host is attached but never ready, so the revocation has to be owed.
        before.attachHost(A, A, false, std::make_shared<ScriptedRuntime>());
        beforePhones.revokeAllEverywhere(std::nullopt);
        EXPECT_EQ(beforePhones.revocations().pendingRevokeAll(), QSet<QString>{A});
    }
    InvitationLedger reread(file);
    // The debt is read before any hub exists, which shows that it was in the file and was not
    // worked out anew.
    EXPECT_EQ(reread.revokeAllOwed(), QStringList{A});
    ChatHub after(scheduler);
    PhonesModel afterPhones(after, &reread);
    auto runtime = std::make_shared<ScriptedRuntime>();
    after.attachHost(A, A, false, runtime);
    after.hostEvent(A, RuntimeEvent{QStringLiteral("runtime.ready"), hostState(true, {"X"})});
    drain();
    EXPECT_EQ(runtime->count(kRevokeAll), 1);
    EXPECT_TRUE(afterPhones.revocations().pendingRevokeAll().isEmpty());
    // Opens the file once more, since `reread` would show its own memory and not what was stored.
    EXPECT_TRUE(InvitationLedger(file).revokeAllOwed().isEmpty()) << "settled in the file too";
}

// The owed revocation replayed at the next start can fail too (the host stops, the call
// times out): it is owed again, and replayed at the start after.
TEST_F(ChatHubPhonesTest, AnOwedRevokeAllThatFailsIsOwedStill) {
    attach(A);
    phones->revokeAllEverywhere(std::nullopt);
    ASSERT_EQ(phones->revocations().pendingRevokeAll(), QSet<QString>{A});
    ready(A, hostState(true, {"X"}));
    ASSERT_EQ(rt(A).count(kRevokeAll), 1);
    // An owed call leaves the set when it is sent, so a second ready event during the call would
    // not send it twice.
    EXPECT_TRUE(phones->revocations().pendingRevokeAll().isEmpty()) << "in flight";
    // The failure puts the host back in the set. The next ready event then sends the call a second
    // time, and this time the reply clears it for good.
    rt(A).fail(kRevokeAll, HostLinkError::timeout().toAppError());
    drain();
    EXPECT_EQ(phones->revocations().pendingRevokeAll(), QSet<QString>{A});
    ready(A, hostState(true, {"X"}));
    EXPECT_EQ(rt(A).count(kRevokeAll), 2) << "replayed at the next start";
    rt(A).reply(kRevokeAll, std::nullopt);
    drain();
    EXPECT_TRUE(phones->revocations().pendingRevokeAll().isEmpty());

    // A logout while the replay is on its way owes nothing afterwards, even when the
    // stopping host fails the call: the next account starts clean.
    hub->hostEvent(A, RuntimeEvent{QStringLiteral("runtime.stopped"), {}});
    // The host was stopped just before, so the revocation is owed again and the next ready event
    // replays it as the third call.
    phones->revokeAllEverywhere(std::nullopt);
    ASSERT_EQ(phones->revocations().pendingRevokeAll(), QSet<QString>{A});
    ready(A, hostState(true, {"X"}));
    ASSERT_EQ(rt(A).count(kRevokeAll), 3);
    // At this moment the set is empty because the call is in flight. The failure that follows
    // would normally add the host again; after a logout it must not.
    hub->resetForLogout();
    rt(A).fail(kRevokeAll, HostLinkError::notConnected().toAppError());
    drain();
    EXPECT_TRUE(phones->revocations().pendingRevokeAll().isEmpty());
}

TEST_F(ChatHubPhonesTest, ARemovedFolderOwesNothing) {
    attach(A);
    phones->revokeAllEverywhere(std::nullopt);
    EXPECT_EQ(phones->revocations().pendingRevokeAll(), QSet<QString>{A});
    hub->detachHost(A);
    // Forgetting the host removes its debt, so a folder that was taken away does not wait for a
    // start that will not come.
    hub->forgetHost(A);
    EXPECT_TRUE(phones->revocations().pendingRevokeAll().isEmpty());
}

TEST_F(ChatHubPhonesTest, AnOldRecordForAGoneHostSettlesWithoutARequest) {
    // Written straight into the ledger before any host is attached, like a record left by an
    // earlier run.
    ledger.setRevocation("P", InvitationLedger::Revocation{{QStringLiteral("/w/Gone"), A}, false, 5});
    attach(A);
    ready(A, hostState(true, {}));
    // The gone host is not attached and A's state lacks the phone, so nobody is left to wait for.
    // The time stays 5: settling does not touch the moment of the revocation.
    EXPECT_EQ(ledger.revoked()["P"], (InvitationLedger::Revocation{{}, true, 5}));
    EXPECT_EQ(rt(A).count(kRevoke), 0);
    phones->revokeEverywhere(QString(), std::nullopt);
    // An empty phone id adds no record; the one entry is still P's.
    EXPECT_EQ(ledger.revoked().size(), 1);
}

// --- pairing regeneration -----------------------------------------------------------------

TEST_F(ChatHubPhonesTest, RegeneratingThePairingCode) {
    attach(A);
    phones->regeneratePairing(A);
    EXPECT_EQ(rt(A).count(kRegenerate), 0) << "not ready";
    ready(A, hostState(true, {}));
    phones->regeneratePairing(A);
    // The second request finds the first still open and is dropped, so one call is counted below.
    phones->regeneratePairing(A);
    ASSERT_EQ(rt(A).count(kRegenerate), 1);
    EXPECT_EQ(rt(A).last(kRegenerate).timeout, 35);
    EXPECT_TRUE(phones->pairingBusy().contains(A));

    // The payload is missing, so the whole reply is refused, although the session and the code are
    // there. No half-filled pairing is stored.
    rt(A).reply(kRegenerate, obj(R"({"sessionId":"s","pairingCode":"123456"})"));
    drain();
    EXPECT_FALSE(phones->pairingBusy().contains(A));
    EXPECT_EQ(phones->pairingErrors().value(A),
              "Could not regenerate the QR code: Tevra answered regeneratePairing in a way this app does not "
              "understand. Update Tevra and try again.");
    EXPECT_FALSE(hub->connection(A)->pairing);

    phones->regeneratePairing(A);
    EXPECT_FALSE(phones->pairingErrors().contains(A)) << "cleared as soon as a new attempt starts";
    rt(A).reply(kRegenerate, obj(R"({"sessionId":"s","pairingCode":"123456","payload":"{}"})"));
    drain();
    ASSERT_TRUE(hub->connection(A)->pairing);
    EXPECT_EQ(hub->connection(A)->pairing->pairingCode, "123456");
    // The reply had no expiry, and the pairing is accepted without one.
    EXPECT_FALSE(hub->connection(A)->pairing->expiresAt);

    phones->regeneratePairing(A);
    rt(A).fail(kRegenerate, HostLinkError::timeout().toAppError());
    drain();
    EXPECT_EQ(phones->pairingErrors().value(A), QStringLiteral("Could not regenerate the QR code: ") +
                                                    ChatHub::describe(HostLinkError::timeout().toAppError()));
    EXPECT_EQ(hub->connection(A)->pairing->pairingCode, "123456") << "the old code stays";

    // Leaves a call open across the detach, which clears both the busy mark and the errors.
    phones->regeneratePairing(A);
    hub->detachHost(A);
    EXPECT_TRUE(phones->pairingBusy().isEmpty());
    EXPECT_TRUE(phones->pairingErrors().isEmpty());
    // A complete reply that arrives too late. It must not bring back the connection or a busy mark
    // for a folder that is gone.
    rt(A).reply(kRegenerate, obj(R"({"sessionId":"t","pairingCode":"1","payload":"{}","expiresAt":5000})"));
    drain();
    EXPECT_TRUE(phones->pairingBusy().isEmpty());
    EXPECT_FALSE(hub->connection(A));
}

// --- model catalogs -----------------------------------------------------------------------

TEST_F(ChatHubPhonesTest, SelectingAChatLoadsItsAgentsCatalog) {
    // The reference stays valid through the later detach, because the fixture's map holds the
    // runtime too.
    auto& a = *attach(A);
    ready(A, hostState(true, {}));
    // Answers the request for chats that the hub made when the host became ready. The agent type
    // in it is what the selection below goes by.
    a.reply(
        QStringLiteral("tevra.desktop.chats"),
        obj(R"({"storeId":"s","chats":[{"sessionId":"codex-1","agentType":"codex","lastMessageAt":5}]})"));
    drain();
    hub->select(ChatKey{A, "codex-1"});
    // The request goes out within select(), with no delay and no pass.
    ASSERT_EQ(a.count(kCatalog), 1);
    EXPECT_EQ(a.last(kCatalog).args, (QJsonArray{"codex", "codex-1", false}));
    EXPECT_EQ(a.last(kCatalog).timeout, 80);
    EXPECT_TRUE(hub->agentControls().state(A, ChatAgentKind::codex).loading);
    a.reply(kCatalog, obj(R"({"models":[{"id":"m","displayName":"Model"}]})"));
    drain();
    EXPECT_EQ(hub->agentControls().catalog(A, ChatAgentKind::codex).models.value(0).displayName, "Model");

    // Picks a model for the chat, so that the lines below can show what a detach keeps and what
    // forgetting the host removes.
    hub->agentControls().setModel(QStringLiteral("m"), ChatKey{A, "codex-1"}, ChatAgentKind::codex);
    hub->detachHost(A);
    // Catalogs are loaded from a host and go with it; they can be asked for again, while a user's
    // pick cannot.
    EXPECT_TRUE(hub->agentControls().catalogs().isEmpty());
    EXPECT_TRUE(hub->agentControls().picks().contains(ChatKey{A, "codex-1"})) << "picks outlive a detach";
    hub->forgetHost(A);
    EXPECT_TRUE(hub->agentControls().picks().isEmpty());
}

} // namespace
