/*
 * Feeds hand-built host snapshots to InvitationPlanner::plan and compares the tasks it returns
 * with the expected ones, in order. Each table row holds the hosts, the expected tasks and, when a
 * rule needs them, excluded phones, busy pairs and recorded invitations. One parameterized test
 * body runs all rows and hands the planner a callback that looks invitations up in the row. The
 * host() and task() helpers keep the rows short. A separate test covers InvitationPair as a set
 * key, which the busy pairs depend on.
 */
#include "InvitationPlanner.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// The two flags are positional: ready comes first, then relay up. Phones listed as online should
// also be in paired, as the rows do it; leaving online out means none is connected.
InvitationHostSnapshot host(const QString& id, bool ready, bool relayUp, const QStringList& paired,
                            const QStringList& online = {}) {
    return InvitationHostSnapshot{id, ready, relayUp, QSet<QString>(paired.begin(), paired.end()),
                                  QSet<QString>(online.begin(), online.end())};
}

// Devices keep the order of the pairs given here, and the test compares that order, so pairs must
// be written in ascending phone order.
InvitationTask task(const QString& target, const QList<QPair<QString, QString>>& phoneAndCarrier) {
    InvitationTask t;
    t.target = target;
    for (const auto& [phone, carrier] : phoneAndCarrier) {
        t.devices.append(phone);
        t.carriers.insert(phone, carrier);
    }
    return t;
}

// The last three members have defaults, so a row may stop after expected. A row that needs a later
// one must still write {} for those before it.
struct Case {
    const char* name;
    QList<InvitationHostSnapshot> hosts;
    QList<InvitationTask> expected;
    QSet<QString> excluded = {};
    QSet<InvitationPair> busy = {};
    // (host, phone) to the recorded end of an invitation.
    QMap<QPair<QString, QString>, double> invited = {};
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failures instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Time is passed in as a plain number, so no row depends on the real clock.
constexpr double kNow = 1'000'000;

class PlannerTable : public ::testing::TestWithParam<Case> {};

TEST_P(PlannerTable, Plans) {
    const Case& c = GetParam();
    // A pair with no record gives nullopt, which is different from an end time that has passed:
    // InvitationEndingNowIsPlannedAgain covers the second.
    const auto invitedUntil = [&](const QString& h, const QString& d) -> std::optional<double> {
        const auto it = c.invited.constFind({h, d});
        if (it == c.invited.cend())
            return std::nullopt;
        return *it;
    };
    const QList<InvitationTask> tasks =
        InvitationPlanner::plan(c.hosts, invitedUntil, c.excluded, c.busy, kNow);
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(tasks.size(), c.expected.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].target, c.expected[i].target) << i;
        EXPECT_EQ(tasks[i].devices, c.expected[i].devices) << i;
        EXPECT_EQ(tasks[i].carriers, c.expected[i].carriers) << i;
    }
}

const QString A = QStringLiteral("/w/A");
const QString B = QStringLiteral("/w/B");
const QString C = QStringLiteral("/w/C");
const QString P = QStringLiteral("p");
const QString Q = QStringLiteral("q");

// A target must be ready with its relay up, while a carrier must be ready and paired with the
// phone. In OnlineCandidateCarries only C lacks P; A and B both could carry it, and B wins because
// P is online there, although A is listed first. An invitation ending at kNow + 1 still blocks its
// pair, but one ending exactly at kNow does not. In the last row A is not ready, so it neither
// receives nor carries: P reaches B through C, and Q reaches C through B.
INSTANTIATE_TEST_SUITE_P(
    Planner, PlannerTable,
    ::testing::Values(
        Case{"NoHosts", {}, {}},
        Case{"NoTargetReadyWithRelay",
             {host(A, true, false, {P}), host(B, false, true, {}), host(C, true, false, {})},
             {}},
        Case{
            "PhoneOnlyOnANotReadyHostHasNoCarrier", {host(A, false, true, {P}), host(B, true, true, {})}, {}},
        Case{"PairedEverywhereIsLeftAlone", {host(A, true, true, {P}), host(B, true, true, {P})}, {}},
        Case{"CarrierRelayIsNotLookedAt",
             {host(A, true, false, {P}), host(B, true, true, {})},
             {task(B, {{P, A}})}},
        Case{"OnlineCandidateCarries",
             {host(A, true, true, {P}), host(B, true, false, {P}, {P}), host(C, true, true, {})},
             {task(C, {{P, B}})}},
        Case{"FirstCandidateWhenNoneOnline",
             {host(A, true, false, {P}), host(B, true, false, {P}), host(C, true, true, {})},
             {task(C, {{P, A}})}},
        Case{"FirstCandidateWhenBothOnline",
             {host(A, true, false, {P}, {P}), host(B, true, false, {P}, {P}), host(C, true, true, {})},
             {task(C, {{P, A}})}},
        Case{"ExcludedPhoneGoesNowhere", {host(A, true, true, {P}), host(B, true, true, {})}, {}, {P}},
        Case{"BusyPairSkipsOnlyThatTarget",
             {host(A, true, true, {P}), host(B, true, true, {}), host(C, true, true, {})},
             {task(C, {{P, A}})},
             {},
             {InvitationPair{B, P}}},
        Case{"ValidInvitationSkips",
             {host(A, true, true, {P}), host(B, true, true, {})},
             {},
             {},
             {},
             {{{B, P}, kNow + 1}}},
        Case{"InvitationEndingNowIsPlannedAgain",
             {host(A, true, true, {P}), host(B, true, true, {})},
             {task(B, {{P, A}})},
             {},
             {},
             {{{B, P}, kNow}}},
        Case{"DevicesAscendingWhateverTheInput",
             {host(A, true, true, {QStringLiteral("z"), QStringLiteral("b"), QStringLiteral("m")}),
              host(B, true, true, {Q})},
             {task(A, {{Q, B}}),
              task(B, {{QStringLiteral("b"), A}, {QStringLiteral("m"), A}, {QStringLiteral("z"), A}})}},
        Case{"NotReadyHostsStillMakePhonesKnownButNeverCarry",
             {host(A, false, false, {P}), host(B, true, true, {Q}), host(C, true, true, {P})},
             {task(B, {{P, C}}), task(C, {{Q, B}})}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Three entries with one duplicate leave two, because swapping host and phone makes another pair.
// Equal pairs with different hashes could be stored twice and make a lookup of a busy pair miss.
TEST(InvitationPairTest, EqualPairsHashAlikeAndOrderMatters) {
    QSet<InvitationPair> set{InvitationPair{A, P}, InvitationPair{A, P}, InvitationPair{P, A}};
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(InvitationPair{A, P}));
}

} // namespace
