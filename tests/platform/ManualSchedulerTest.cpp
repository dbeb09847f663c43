// The hand-moved clock many tests rely on: work runs in due order at its due time, cancelled
// work never runs, and work scheduled on the way runs when it falls due within the same move.
#include "ManualScheduler.h"

#include <gtest/gtest.h>

using tevra::test::ManualScheduler;

TEST(ManualSchedulerTest, RunsDueWorkInOrderAtItsTime) {
    ManualScheduler clock;
    const QDateTime start = clock.now();
    QStringList ran;
    auto note = [&](const QString& name) {
        return [&, name] { ran << QStringLiteral("%1@%2").arg(name).arg(start.msecsTo(clock.now())); };
    };
    clock.schedule(2, note("b"));
    clock.schedule(1, note("a1"));
    clock.schedule(1, note("a2"));
    auto cancelled = clock.schedule(1.5, note("never"));
    clock.schedule(-4, note("now"));
    cancelled->cancel();
    EXPECT_EQ(clock.pending(), (QList<double>{2, 1, 1, -4}));
    EXPECT_EQ(clock.pendingWithin(1), 3);
    EXPECT_EQ(clock.nextDue(), 0.0);

    clock.schedule(0.5, [&] {
        ran << QStringLiteral("chain@%1").arg(start.msecsTo(clock.now()));
        clock.schedule(0.25, note("chained"));
        clock.schedule(5, note("later"));
    });
    clock.advance(2);
    EXPECT_EQ(ran, (QStringList{"now@0", "chain@500", "chained@750", "a1@1000", "a2@1000", "b@2000"}));
    EXPECT_EQ(start.msecsTo(clock.now()), 2000);
    EXPECT_EQ(clock.pendingCount(), 1u);
    EXPECT_NEAR(clock.nextDue().value_or(0), 3.5, 1e-9);

    // Steps of a tenth of a second add up exactly.
    ran.clear();
    clock.schedule(0.7, note("tenths"));
    for (int i = 0; i < 7; ++i)
        clock.advance(0.1);
    EXPECT_EQ(ran, QStringList{"tenths@2700"});

    clock.moveTo(start.addSecs(1));
    EXPECT_EQ(start.msecsTo(clock.now()), 2700) << "never back";
    clock.moveTo(start.addSecs(10));
    EXPECT_EQ(ran.last(), QStringLiteral("later@5500"));
    EXPECT_TRUE(clock.pending().isEmpty());
    EXPECT_FALSE(clock.nextDue().has_value());
}
