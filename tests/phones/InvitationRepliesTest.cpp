/*
 * Checks how JSON replies about invitations become typed values, mostly with fields that are
 * absent, of the wrong type or out of range. InvitationReplies::created refuses a reply that is
 * not an object, but otherwise drops or replaces bad fields one by one.
 * InvitationReplies::sentCount always ends in a qint64 for the replies tried here, with 0 for an
 * unusable value.
 */
#include "InvitationReplies.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tevra;

namespace {

constexpr double kNow = 1'700'000'000'000;

// Text that does not parse gives an empty object, so a typo in a literal would act like a reply
// without fields.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(InvitationRepliesTest, CreatedReadsInvitesTimeAndName) {
    // No reply, a string and an array are all refused, even though the array is empty.
    EXPECT_FALSE(InvitationReplies::created(std::nullopt, kNow));
    EXPECT_FALSE(InvitationReplies::created(QJsonValue(QStringLiteral("x")), kNow));
    EXPECT_FALSE(InvitationReplies::created(QJsonValue(QJsonArray{}), kNow));

    const auto full = InvitationReplies::created(
        obj(R"({"invites":{"p":"inv-p","q":7,"r":null,"s":""},"expiresAt":123.5,"workspaceName":""})"), kNow);
    ASSERT_TRUE(full);
    // Only string values survive: 7 and null are dropped, while the empty string under "s" is
    // kept.
    EXPECT_EQ(full->invites, (QMap<QString, QString>{{"p", "inv-p"}, {"s", ""}}));
    EXPECT_EQ(full->expiresAt, 123.5);
    // An empty name is still present. It differs from the numeric name below, which leaves the
    // optional unset.
    EXPECT_EQ(full->workspaceName, QString());

    const auto bare = InvitationReplies::created(obj(R"({"invites":["p"],"workspaceName":5})"), kNow);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->invites.isEmpty());
    // One day in milliseconds is added to the time passed in: 1,700,000,000,000 becomes
    // 1,700,086,400,000.
    EXPECT_EQ(bare->expiresAt, kNow + 86'400'000);
    EXPECT_FALSE(bare->workspaceName);
}

TEST(InvitationRepliesTest, TimesNoDateCanHoldFallBackToADay) {
    // Numbers in text are how some hosts send them; "nan" and "1e300" must not reach the ledger.
    for (const char* reply : {R"({"expiresAt":1e300})", R"({"expiresAt":-1e300})", R"({"expiresAt":"nan"})",
                              R"({"expiresAt":"inf"})", R"({"expiresAt":"1e309"})", R"({"expiresAt":{}})"}) {
        const auto created = InvitationReplies::created(obj(reply), kNow);
        ASSERT_TRUE(created) << reply;
        EXPECT_EQ(created->expiresAt, kNow + 86'400'000) << reply;
    }
    // Usable numeric text is accepted as it is, even when it lies long before kNow; the fallback
    // is not a check for expiry.
    EXPECT_EQ(InvitationReplies::created(obj(R"({"expiresAt":"5000"})"), kNow)->expiresAt, 5000);
}

// Converting a double outside the qint64 range is undefined in C++, so the limits must apply
// before the cast. Truncation goes toward zero: 2.9 gives 2 and -3.7 gives -3. A huge finite
// number ends at a limit, while infinity in text counts as absent and gives 0.
TEST(InvitationRepliesTest, SentCountsAreClampedBeforeTheyAreTruncated) {
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    const struct {
        const char* reply;
        qint64 count;
    } cases[] = {
        {R"({})", 0},
        {R"({"sent":2})", 2},
        {R"({"sent":2.9})", 2},
        {R"({"sent":-0.5})", 0},
        {R"({"sent":-3.7})", -3},
        {R"({"sent":1e300})", max},
        {R"({"sent":-1e300})", min},
        {R"({"sent":9223372036854775807})", max},
        {R"({"sent":"nan"})", 0},
        {R"({"sent":"inf"})", 0}, // not finite: absent
        {R"({"sent":"-inf"})", 0},
        {R"({"sent":"3"})", 3},
        {R"({"sent":true})", 1},
        {R"({"sent":null})", 0},
        {R"({"sent":[1]})", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvitationReplies::sentCount(obj(c.reply)), c.count) << c.reply;
    // NaN compares false with both limits, so comparing alone would let it through to the cast.
    EXPECT_EQ(InvitationReplies::clampedCount(std::nan("")), 0);
}

} // namespace
