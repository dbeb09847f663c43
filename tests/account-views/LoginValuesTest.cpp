// The countdown line under the login code and the name this computer is shown under.

#include "LoginView.h"
#include "MacName.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tevra;

namespace {

// A fixed instant keeps the results independent of when the tests run.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

QDateTime in(double seconds) {
    // Going through milliseconds keeps fractions of a second, which addSecs would lose: 0.99
    // becomes 990 ms.
    return kNow.addMSecs(qint64(seconds * 1000));
}

} // namespace

TEST(LoginExpiryLine, CountsDownWholeSecondsUpToAnHour) {
    const QString renewing = QString::fromUtf8("Getting a new code…");
    struct Case {
        double left;
        const char* line;
    };
    // Fractions are dropped, not rounded: 61.9 reads 1:01, and 0.99 counts as zero, which already
    // means renewing. From 3600 s on the line is empty, while 3599.5 still shows 59:59.
    const Case cases[] = {
        {-5, "Getting a new code…"},
        {0, "Getting a new code…"},
        {0.7, "Getting a new code…"},
        {0.99, "Getting a new code…"},
        {1, "The code renews in 0:01"},
        {61.9, "The code renews in 1:01"},
        {125.4, "The code renews in 2:05"},
        {3599, "The code renews in 59:59"},
        {3599.5, "The code renews in 59:59"},
        {3600, ""},
        {86400, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoginView::expiryLine(in(c.left), kNow), QString::fromUtf8(c.line)) << c.left << " s left";
    EXPECT_EQ(LoginView::expiryLine(kNow, kNow), renewing);
}

TEST(LoginExpiryLine, AFarExpiryFromTheHostShowsNoLineHoweverLarge) {
    // Differences past the range of an int: a conversion before the comparison wraps them
    // into a countdown or into "expired".
    const qint64 intRange = qint64(std::numeric_limits<int>::max()) + 1;
    // intRange is 2^31. Cut to 32 bits, intRange + 30 would turn negative and read as expired, 2 *
    // intRange + 61 would leave 61 and read 1:01, and 4 * intRange + 5 would leave 5 and read
    // 0:05.
    for (const qint64 seconds : {intRange, intRange + 30, 2 * intRange + 61, 4 * intRange + 5})
        EXPECT_EQ(LoginView::expiryLine(kNow.addSecs(seconds), kNow), QString()) << seconds << " s left";
    EXPECT_EQ(LoginView::expiryLine(QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC), kNow), QString());
    // And as far in the past: the code is being renewed.
    EXPECT_EQ(LoginView::expiryLine(kNow.addSecs(-intRange - 120), kNow),
              QString::fromUtf8("Getting a new code…"));
    // Here the low 32 bits are 30, so a wrapped value would count down from 0:30 for a code long
    // expired.
    EXPECT_EQ(LoginView::expiryLine(kNow.addSecs(-4 * intRange + 30), kNow),
              QString::fromUtf8("Getting a new code…"));
}

TEST(MacNameTest, TheAccountsNameTrimmedElseTheComputersElseThisMac) {
    AccountSnapshot s;
    s.deviceName = QStringLiteral("  Ada's desk \n");
    EXPECT_EQ(MacName::current(s, QStringLiteral("host")), QStringLiteral("Ada's desk"));
    // A name of nothing but whitespace counts as no name, so the computer's own name is used. That
    // one keeps its spaces, unlike the account's name above.
    s.deviceName = QStringLiteral(" \n\t ");
    EXPECT_EQ(MacName::current(s, QStringLiteral(" lab-7 ")), QStringLiteral(" lab-7 "))
        << "the system's name as it is";
    EXPECT_EQ(MacName::current(s, std::nullopt), QStringLiteral("This computer"));
    s.deviceName.clear();
    EXPECT_EQ(MacName::current(s, std::nullopt), QStringLiteral("This computer"));
}
